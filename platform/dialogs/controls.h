// Thin views of the common controls that dialogs drive, over a control's window handle. A view
// over no window (the control is missing) does nothing and reads as empty.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

class CControlView {
 public:
  void Bind(HWND control) { m_hwnd = control; }
  HWND Hwnd() const { return m_hwnd; }
  void Enable(bool enable) const {
    if (m_hwnd) EnableWindow(m_hwnd, enable ? TRUE : FALSE);
  }
  bool IsEnabled() const { return m_hwnd && IsWindowEnabled(m_hwnd); }

 protected:
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return m_hwnd ? SendMessageW(m_hwnd, message, wParam, lParam) : 0;
  }

 private:
  HWND m_hwnd = nullptr;
};

// A trackbar: 32-bit range and position.
class CSliderCtrl : public CControlView {
 public:
  void SetRange(int minimum, int maximum) const {
    Send(TBM_SETRANGEMIN, FALSE, minimum);
    Send(TBM_SETRANGEMAX, TRUE, maximum);
  }
  void SetTicFreq(int frequency) const { Send(TBM_SETTICFREQ, frequency); }
  void SetPageSize(int size) const { Send(TBM_SETPAGESIZE, 0, size); }
  void SetPos(int position) const { Send(TBM_SETPOS, TRUE, position); }
  int GetPos() const { return static_cast<int>(Send(TBM_GETPOS)); }
};

class CCheckBox : public CControlView {
 public:
  bool IsChecked() const { return Send(BM_GETCHECK) == BST_CHECKED; }
  void SetCheck(bool checked) const { Send(BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED); }
};

class CComboBox : public CControlView {
 public:
  // The index that the item got (its sorted place in a sorted box), or CB_ERR.
  int AddString(const wchar_t* text) const {
    return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  void SetItemData(int index, LPARAM data) const { Send(CB_SETITEMDATA, index, data); }
  LPARAM GetItemData(int index) const { return Send(CB_GETITEMDATA, index); }
  int FindItemData(LPARAM data) const;
  int GetCount() const { return static_cast<int>(Send(CB_GETCOUNT)); }
  int GetCurSel() const { return Hwnd() ? static_cast<int>(Send(CB_GETCURSEL)) : CB_ERR; }
  void SetCurSel(int index) const { Send(CB_SETCURSEL, index); }
  void ResetContent() const { Send(CB_RESETCONTENT); }
  std::wstring GetItemText(int index) const;
};

// An up-down control: 32-bit range and position.
class CSpinCtrl : public CControlView {
 public:
  void SetRange(int minimum, int maximum) const { Send(UDM_SETRANGE32, minimum, maximum); }
  void SetPos(int position) const { Send(UDM_SETPOS32, 0, position); }
  int GetPos() const { return static_cast<int>(Send(UDM_GETPOS32)); }
};
