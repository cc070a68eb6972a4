// The capture-format child dialog (resource 105): format name, then one of its sizes, then one of
// two frame intervals on the up-down control. The filter fills and reads it through the exports.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "controls.h"
#include "dialog_window.h"
#include "property_page_contract.h"

namespace qelp {

// 10,000,000 / interval in single precision, "%.3f"; an interval of 0 shows "0.000".
std::wstring FrameRateText(int64_t interval);

class CVideoCapturePinDlg : public CDialogWindow {
 public:
  CVideoCapturePinDlg();
  const wchar_t* RuntimeClassName() const override { return L"CVideoCapturePinDlg"; }

  void AddOutputSize(const wchar_t* name, int32_t width, int32_t height, int64_t intervalB,
                     int64_t intervalA);
  // Lists each run of equal names once; appends, so it runs once per dialog.
  void AssignCombo();
  // False (outputs untouched) without a selected name and size.
  bool GetOutputSize(wchar_t* name, int32_t* width, int32_t* height) const;
  void SetCurSel(const wchar_t* name, int32_t width, int32_t height);
  void SetCurrentFormatFrameInterval(int64_t intervalB, int64_t intervalA);
  int32_t FrameIntervalIndex() const { return m_chosenIndex; }

 protected:
  BOOL OnInitDialog() override;
  const MessageTable& GetMessageTable() const override;

 private:
  void BindControls();
  void FillSizes(int nameIndex);
  void ShowFrameRate(int64_t interval) const;
  void ChooseIntervalA();
  void OnNameChange();
  void OnSizeChange();
  MessageReply OnIntervalDelta(NMHDR* header);

  std::vector<OutputSizeEntry> m_entries;
  std::vector<std::wstring> m_names;
  std::vector<std::pair<int32_t, int32_t>> m_sizes;
  int64_t m_intervalB = 833333;
  int64_t m_intervalA = 400000;
  int32_t m_chosenIndex = 0;
  CComboBox m_nameCombo;
  CComboBox m_sizeCombo;
  CSpinCtrl m_intervalSpin;
};

}  // namespace qelp
