// The file dialogs on Windows: the system's COM dialogs, shown for real (by
// Wine, on the X server of the test stage) and answered from a second thread
// through the dialog's own controls, as an accessibility tool would.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tevnative.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }  // tests use ASCII paths
std::string Narrow(const TEV_Char* s) {
  std::string out;
  for (; s != nullptr && *s; ++s) out += static_cast<char>(*s);
  return out;
}

// GetClassNameA truncates the class name to 63 characters plus the terminator.
std::string ClassOf(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

// The visible dialog window of this process, or nullptr.
HWND FindDialog() {
  struct Search {
    HWND found = nullptr;
  } search;
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
        reinterpret_cast<Search*>(data)->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Every item of every combo box in the dialog: the file-type list is one of them.
std::vector<std::string> ComboItems(HWND dialog) {
  std::vector<std::string> items;
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        // EnumChildWindows also visits nested children, so combo boxes inside inner panes are read
        // too.
        if (ClassOf(child) != "ComboBox") return TRUE;
        const LRESULT count = ::SendMessageA(child, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
          char text[512] = {};
          // An item is only read when its length leaves room for the terminator in the 512-byte
          // buffer; longer items are skipped.
          if (::SendMessageA(child, CB_GETLBTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof text)) {
            ::SendMessageA(child, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            reinterpret_cast<std::vector<std::string>*>(data)->push_back(text);
          }
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&items));
  return items;
}

// The names the dialog's file list shows.
std::vector<std::string> ListedFiles(HWND dialog) {
  std::vector<std::string> names;
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        if (ClassOf(child) != "SysListView32") return TRUE;
        const LRESULT count = ::SendMessageA(child, LVM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
          char text[512] = {};
          // LVM_GETITEMTEXTA copies column 0 of item i into pszText, up to cchTextMax characters.
          LVITEMA item{};
          item.iSubItem = 0;
          item.pszText = text;
          item.cchTextMax = sizeof text;
          ::SendMessageA(child, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
          reinterpret_cast<std::vector<std::string>*>(data)->push_back(text);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&names));
  return names;
}

// Puts `name` in the dialog's file-name box.
bool TypeFileName(HWND dialog, const std::string& name) {
  struct Typed {
    const std::string* name;
    bool done = false;
  } typed{&name};
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto* t = reinterpret_cast<Typed*>(data);
        // The first visible Edit control gets the name. If there is none, the caller sees false
        // and Answer stops without clicking.
        if (ClassOf(child) != "Edit" || !::IsWindowVisible(child)) return TRUE;
        ::SendMessageA(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t->name->c_str()));
        t->done = true;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&typed));
  return typed.done;
}

// Waits on its own thread for the dialog, notes what it offers, and answers
// with `button` (IDOK or IDCANCEL) after typing `file_name` if there is one.
class Answer {
 public:
  Answer(int button, std::string file_name = "") {
    // The thread uses `this`, so the destructor joins it before the members go away. It polls up
    // to 1500 times, 10 ms apart (15 s). If no dialog ever appears, answered_ stays false.
    thread_ = std::thread([this, button, file_name] {
      HWND dialog = nullptr;
      for (int i = 0; i < 1500 && dialog == nullptr; ++i) {
        dialog = FindDialog();
        if (dialog == nullptr) std::this_thread::sleep_for(10ms);
      }
      if (dialog == nullptr) return;
      std::this_thread::sleep_for(200ms);  // let it finish filling its controls
      combo_items_ = ComboItems(dialog);
      listed_ = ListedFiles(dialog);
      char title[256] = {};
      ::GetWindowTextA(dialog, title, sizeof title);
      title_ = title;
      if (!file_name.empty() && !TypeFileName(dialog, file_name)) return;
      ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      answered_ = true;
    });
  }
  ~Answer() {
    if (thread_.joinable()) thread_.join();
  }
  // The test must call Wait before reading combo_items, listed or answered. The vectors are
  // written on the thread without a lock, and the join orders those writes before the reads.
  void Wait() { thread_.join(); }
  bool answered() const { return answered_; }
  const std::vector<std::string>& combo_items() const { return combo_items_; }
  const std::vector<std::string>& listed() const { return listed_; }

 private:
  std::thread thread_;
  std::atomic<bool> answered_{false};
  std::vector<std::string> combo_items_;
  std::vector<std::string> listed_;
  std::string title_;
};

bool Lists(const std::vector<std::string>& items, const std::string& text) {
  for (const auto& item : items) {
    // Substring matching accepts a listed name whether or not the list shows its extension.
    if (item.find(text) != std::string::npos) return true;
  }
  return false;
}

class Dialogs : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TEV_Initialize(), 1); }
  void TearDown() override { TEV_Shutdown(); }
};

// The strings live at namespace scope, so the pointers stored in kImages stay valid for the whole
// run.
const std::u16string kImagesName = u"Images";
const std::u16string kImagesSpec = u"png,jpg";
const TEV_FilterItem kImages[] = {{kImagesName.c_str(), kImagesSpec.c_str()}};

TEST(DialogsWithoutInitialize, AreAnError) {
  // Without the fixture, Initialize never ran. The call must fail and leave the sentinel 1 in
  // place.
  TEV_Char* path = reinterpret_cast<TEV_Char*>(1);
  EXPECT_EQ(TEV_OpenFileDialog(&path, nullptr, 0, nullptr), TEV_DIALOG_ERROR);
  EXPECT_EQ(path, reinterpret_cast<TEV_Char*>(1));
}

TEST_F(Dialogs, EachKindCancelledLeavesItsOutputAlone) {
  const struct {
    const char* what;
    int kind;
  } cases[] = {{"open", 0}, {"open several", 1}, {"save", 2}, {"folder", 3}};
  for (const auto& c : cases) {
    TEV_Char* path = reinterpret_cast<TEV_Char*>(1);
    TEV_PathSet set{7, nullptr, nullptr};
    // Built before the dialog call, so the thread is already polling when the dialog opens.
    Answer person(IDCANCEL);
    TEV_DialogResult result = TEV_DIALOG_ERROR;
    switch (c.kind) {
      case 0: result = TEV_OpenFileDialog(&path, kImages, 1, nullptr); break;
      case 1: result = TEV_OpenFileDialogMultiple(&set, kImages, 1, nullptr); break;
      case 2: result = TEV_SaveFileDialog(&path, kImages, 1, nullptr, u"name"); break;
      default: result = TEV_PickFolder(&path, nullptr); break;
    }
    person.Wait();
    EXPECT_TRUE(person.answered()) << c.what << ": no dialog was shown";
    EXPECT_EQ(result, TEV_DIALOG_CANCEL) << c.what;
    EXPECT_EQ(path, reinterpret_cast<TEV_Char*>(1)) << c.what;
    EXPECT_EQ(set.count, 7u) << c.what;
    // Kind 3 is the folder picker, which is called with no filters, so its combo boxes are not
    // checked.
    if (c.kind != 3) {
      // The caller's filter, then "All files" (the dialog shows the names;
      // what the patterns let through is below).
      EXPECT_EQ(person.combo_items(), (std::vector<std::string>{"Images", "All files"})) << c.what;
    }
  }
}

TEST_F(Dialogs, OpenReturnsTheTypedFileInTheDefaultFolder) {
  const fs::path dir = fs::temp_directory_path() / ("tev_dialog_" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(dir);
  // A png and a jpg match the Images filter; the txt file must not be listed.
  std::ofstream(dir / "picked.png").put('x');
  std::ofstream(dir / "photo.jpg").put('x');
  std::ofstream(dir / "notes.txt").put('x');
  const std::u16string folder = Wide(dir.string());
  TEV_Char* path = nullptr;
  Answer person(IDOK, "picked.png");
  EXPECT_EQ(TEV_OpenFileDialog(&path, kImages, 1, folder.c_str()), TEV_DIALOG_OKAY);
  person.Wait();
  // It opened in the given folder, with the first filter's patterns chosen.
  EXPECT_TRUE(Lists(person.listed(), "picked")) << person.listed().size();
  EXPECT_TRUE(Lists(person.listed(), "photo"));
  EXPECT_FALSE(Lists(person.listed(), "notes"));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(fs::path(Narrow(path)), dir / "picked.png");
  ::CoTaskMemFree(path);  // a single path is the shell's task memory on Windows
  fs::remove_all(dir);
}

TEST_F(Dialogs, SaveAppendsTheFirstExtensionAndAMissingDefaultFolderIsIgnored) {
  const fs::path dir = fs::temp_directory_path() / ("tev_dialog_save_" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(dir);
  const std::u16string missing = Wide((dir / "no" / "such").string());
  TEV_Char* path = nullptr;
  // The full path is typed without an extension, so the returned path must end in .png, taken from
  // the first filter.
  Answer person(IDOK, (dir / "drawing").string());
  EXPECT_EQ(TEV_SaveFileDialog(&path, kImages, 1, missing.c_str(), nullptr), TEV_DIALOG_OKAY);
  person.Wait();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(fs::path(Narrow(path)), dir / "drawing.png");
  ::CoTaskMemFree(path);
  fs::remove_all(dir);
}

}  // namespace
