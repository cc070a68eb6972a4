/*
 * Out-of-line combo box helpers: a linear search by item data, and a text read sized by the item's
 * reported length.
 */
#include "controls.h"

#include <vector>

int CComboBox::FindItemData(LPARAM data) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    if (GetItemData(i) == data) return i;
  }
  return CB_ERR;
}

std::wstring CComboBox::GetItemText(int index) const {
  const LRESULT length = Send(CB_GETLBTEXTLEN, index);
  if (length == CB_ERR || length < 0) return {};
  // The reported length excludes the terminator, hence the one extra slot.
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
  Send(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  return std::wstring(text.data());
}
