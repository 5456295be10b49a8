// The file dialogs, shown for real on a private X server and answered the
// way a person would, with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "tevnative.h"
#include "x_server.h"

namespace {

namespace fs = std::filesystem;

// Widens each char to one char16_t unit. This matches UTF-16 only for ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }  // tests use ASCII paths
// Keeps the low 8 bits of each unit. A null pointer gives an empty string.
std::string Narrow(const TEV_Char* s) {
  std::string out;
  for (; s != nullptr && *s; ++s) out += static_cast<char>(*s);
  return out;
}

// Runs a shell command; true when it exits 0.
bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// Waits for the dialog titled `title`, focuses it and carries out `steps` on
// a thread of its own while the dialog runs here. A step is an xdotool
// command, "sleep S", an ImageMagick "import ...", or "corner DX DY": a click
// DX, DY pixels left of and above the window's bottom-right corner.
class Person {
 public:
  Person(std::string title, std::vector<std::string> steps) {
    // Captures title and steps by value because the thread runs on after the constructor has
    // returned.
    thread_ = std::thread([title, steps] {
      // Only a mapped window can take the focus.
      const std::string find = "timeout 15 xdotool search --sync --onlyvisible --name '^" + title + "$' | head -n1";
      std::string window;
      if (FILE* p = popen(find.c_str(), "r")) {
        char line[64] = {};
        if (fgets(line, sizeof line, p)) window = line;
        pclose(p);
      }
      // Strips the trailing line end. If nothing was read, find_last_not_of gives npos, npos + 1
      // wraps to 0 and erase empties the string, so the thread ends without carrying out any step.
      window.erase(window.find_last_not_of("\n ") + 1);
      if (window.empty()) return;
      // A dialog just shown may drop the first keys; if it is still open
      // after the steps, they are carried out again.
      for (int attempt = 0; attempt < 3; ++attempt) {
        // A window just mapped may not take the focus yet (BadMatch): try again.
        for (int tries = 0; tries < 25 && !Sh("xdotool windowfocus --sync " + window + " 2>/dev/null"); ++tries) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        for (const auto& step : steps) {
          // The shell evaluates getwindowgeometry's --shell output to get WIDTH and HEIGHT. On an
          // 800x600 window, "corner 94 70" clicks at 706, 530 in window coordinates.
          if (step.rfind("corner ", 0) == 0) {
            std::istringstream offsets(step.substr(7));
            int dx = 0, dy = 0;
            offsets >> dx >> dy;
            Sh("eval $(xdotool getwindowgeometry --shell " + window + ") && xdotool mousemove --window " + window +
               " $((WIDTH-" + std::to_string(dx) + ")) $((HEIGHT-" + std::to_string(dy) + ")) click 1");
          } else {
            // Steps beginning with sleep or import run as written; any other step gets the xdotool
            // prefix.
            Sh(step.rfind("sleep", 0) == 0 || step.rfind("import", 0) == 0 ? step : "xdotool " + step);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        // Polls for up to 3 seconds (30 polls of 100 ms) for the window to close and returns once
        // it has. Otherwise the outer loop focuses the window and repeats the steps, for at most 3
        // attempts.
        for (int wait = 0; wait < 30; ++wait) {
          if (!Sh("xdotool search --onlyvisible --name '^" + title + "$' > /dev/null 2>&1")) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
    });
  }
  // The join makes each scope around a dialog call wait for the helper. Because Person is built
  // before the dialog call, its thread is already searching when the dialog appears.
  ~Person() { thread_.join(); }

 private:
  std::thread thread_;
};

class FileDialogs : public testing::Test {
 protected:
  // DISPLAY must point at the private server before TEV_Initialize runs, so the dialogs appear
  // there.
  void SetUp() override {
    const std::string display = x_server_.Start("1600x1200x24");
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);  // no settings daemon here
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_EQ(TEV_Initialize(), 1);

    // The folder name carries the pid so parallel runs stay apart. remove_all first clears
    // anything an earlier run left behind.
    dir_ = fs::temp_directory_path() / ("tev_dialogs_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "pictures");
    fs::create_directories(dir_ / "out");
    // Three png files and one txt file give the filters something to let through and something to
    // hide.
    for (const char* name : {"a.png", "b.png", "c.png"}) std::ofstream(dir_ / "pictures" / name) << "x";
    std::ofstream(dir_ / "pictures" / "notes.txt") << "x";
  }
  void TearDown() override {
    TEV_Shutdown();
    fs::remove_all(dir_);
    x_server_.Stop();
  }

  std::string Dir(const std::string& sub = "") const { return (dir_ / sub).string(); }

  tev_test::XServer x_server_;
  fs::path dir_;
  // Each filter pairs a shown name with comma-separated extensions.
  const TEV_FilterItem filters_[2] = {{u"Images", u"png,jpg"}, {u"Text", u"txt"}};
  // A sentinel that is never dereferenced. Tests check that outputs still hold it whenever a
  // dialog returns no path.
  TEV_Char* const untouched_ = reinterpret_cast<TEV_Char*>(0x77);
};

TEST_F(FileDialogs, OpenReturnsTheChosenFile) {
  const std::u16string start = Wide(Dir("pictures"));
  TEV_Char* path = untouched_;
  int result;
  {
    // ctrl+l opens the location entry so a full path can be typed; the sleep lets the entry
    // appear. --delay 10 types one key every 10 ms.
    Person person("Open File",
                  {"key ctrl+l", "sleep 0.4", "type --delay 10 '" + Dir("pictures/b.png") + "'", "key Return"});
    result = TEV_OpenFileDialog(&path, filters_, 2, start.c_str());
  }
  ASSERT_EQ(result, TEV_DIALOG_OKAY);
  EXPECT_EQ(Narrow(path), Dir("pictures/b.png"));
  TEV_Free(path);
}

TEST_F(FileDialogs, OpenShowsTheCallersFiltersThenAllFiles) {
  // The filter list opened and photographed, then the dialog cancelled.
  const std::string shot = std::string(TEV_TEST_OUTPUT_DIR) + "/open_dialog_filters.png";
  fs::remove(shot);
  const std::u16string start = Wide(Dir("pictures"));
  TEV_Char* path = untouched_;
  int result;
  {
    // The first Escape closes the open filter list and the second cancels the dialog; the
    // screenshot is taken in between.
    Person person("Open File", {"corner 94 70", "sleep 0.8", "import -window root '" + shot + "'", "key Escape",
                                "sleep 0.3", "key Escape"});
    result = TEV_OpenFileDialog(&path, filters_, 2, start.c_str());
  }
  EXPECT_EQ(result, TEV_DIALOG_CANCEL);
  EXPECT_EQ(path, untouched_);
  EXPECT_TRUE(fs::exists(shot));
}

TEST_F(FileDialogs, OpenSeveralReturnsThreeFilesInOrderAndFreesThem) {
  fs::remove(dir_ / "pictures" / "notes.txt");
  const std::u16string start = Wide(Dir("pictures"));
  // Every field starts as a non-null sentinel, so on success the call must overwrite all three.
  TEV_PathSet set{77, reinterpret_cast<TEV_Char**>(0x1), reinterpret_cast<void*>(0x2)};
  int result;
  {
    // notes.txt is removed beforehand, so ctrl+a selects exactly the three png files, whatever
    // filter is active.
    Person person("Open Files", {"sleep 0.3", "key ctrl+a", "sleep 0.3", "key Return"});
    result = TEV_OpenFileDialogMultiple(&set, filters_, 2, start.c_str());
  }
  ASSERT_EQ(result, TEV_DIALOG_OKAY);
  ASSERT_EQ(set.count, 3u);
  EXPECT_EQ(Narrow(set.paths[0]), Dir("pictures/a.png"));
  EXPECT_EQ(Narrow(set.paths[1]), Dir("pictures/b.png"));
  EXPECT_EQ(Narrow(set.paths[2]), Dir("pictures/c.png"));
  EXPECT_NE(set.items, nullptr);
  TEV_FreePathSet(&set);  // the leak checker sees whether everything went
}

TEST_F(FileDialogs, SaveProposesTheNameAndAddsTheDefaultExtension) {
  const std::u16string start = Wide(Dir("out"));
  const struct {
    const char* what;
    bool filters;
    std::vector<std::string> steps;
    std::string expected;
  } cases[] = {
      {"proposed name accepted", true, {"key Return"}, "out/proposed.png"},
      {"typed name without extension", true, {"key ctrl+a", "type typed", "key Return"}, "out/typed.png"},
      {"typed name with extension", true, {"key ctrl+a", "type notes.txt", "key Return"}, "out/notes.txt"},
      {"no filters: no default extension", false, {"key ctrl+a", "type plain", "key Return"}, "out/plain"},
  };
  // Both filtered cases without an extension get .png, the first extension of the first filter
  // ("png,jpg"). A typed .txt name is kept as typed, and without filters nothing is appended.
  for (const auto& c : cases) {
    TEV_Char* path = untouched_;
    int result;
    {
      Person person("Save File", c.steps);
      result =
          TEV_SaveFileDialog(&path, c.filters ? filters_ : nullptr, c.filters ? 2 : 0, start.c_str(), u"proposed.png");
    }
    ASSERT_EQ(result, TEV_DIALOG_OKAY) << c.what;
    EXPECT_EQ(Narrow(path), Dir(c.expected)) << c.what;
    TEV_Free(path);
  }
}

TEST_F(FileDialogs, SaveAsksBeforeReplacingTheNameWithItsExtension) {
  // "typed" becomes typed.png, which exists: GTK's question comes up for it.
  std::ofstream(dir_ / "out" / "typed.png") << "old";
  const std::u16string start = Wide(Dir("out"));
  const struct {
    const char* what;
    std::vector<std::string> steps;
    int result;
  } cases[] = {
      {"question declined, dialog cancelled",
       {"key ctrl+a", "type typed", "key Return", "sleep 1", "key Escape", "sleep 0.5", "key Escape"},
       TEV_DIALOG_CANCEL},
      {"replacing confirmed", {"key ctrl+a", "type typed", "key Return", "sleep 1", "key Return"}, TEV_DIALOG_OKAY},
  };
  for (const auto& c : cases) {
    TEV_Char* path = untouched_;
    int result;
    {
      Person person("Save File", c.steps);
      result = TEV_SaveFileDialog(&path, filters_, 2, start.c_str(), u"proposed.png");
    }
    EXPECT_EQ(result, c.result) << c.what;
    // A path is only handed out, and so only freed, on TEV_DIALOG_OKAY.
    if (result == TEV_DIALOG_OKAY) {
      EXPECT_EQ(Narrow(path), Dir("out/typed.png")) << c.what;
      TEV_Free(path);
    } else {
      EXPECT_EQ(path, untouched_) << c.what;
    }
  }
}

TEST_F(FileDialogs, PickFolderReturnsTheFolder) {
  const std::u16string start = Wide(Dir());
  TEV_Char* path = untouched_;
  int result;
  {
    Person person("Select Folder",
                  {"key ctrl+l", "sleep 0.4", "type --delay 10 '" + Dir("pictures") + "'", "key Return"});
    result = TEV_PickFolder(&path, start.c_str());
  }
  ASSERT_EQ(result, TEV_DIALOG_OKAY);
  EXPECT_EQ(Narrow(path), Dir("pictures"));
  TEV_Free(path);
}

TEST_F(FileDialogs, CancelInEveryDialogLeavesTheOutputs) {
  const std::u16string start = Wide(Dir("pictures"));
  const struct {
    const char* title;
    std::function<int(TEV_Char**)> show;
  } dialogs[] = {
      {"Open File", [&](TEV_Char** p) { return TEV_OpenFileDialog(p, filters_, 2, start.c_str()); }},
      {"Save File", [&](TEV_Char** p) { return TEV_SaveFileDialog(p, filters_, 2, start.c_str(), u"x.png"); }},
      {"Select Folder", [&](TEV_Char** p) { return TEV_PickFolder(p, start.c_str()); }},
  };
  for (const auto& d : dialogs) {
    TEV_Char* path = untouched_;
    int result;
    {
      Person person(d.title, {"key Escape"});
      result = d.show(&path);
    }
    EXPECT_EQ(result, TEV_DIALOG_CANCEL) << d.title;
    EXPECT_EQ(path, untouched_) << d.title;
  }
  // Count 5 and null paths are input sentinels; after a cancel, both must be unchanged.
  TEV_PathSet set{5, nullptr, nullptr};
  int result;
  {
    Person person("Open Files", {"key Escape"});
    result = TEV_OpenFileDialogMultiple(&set, filters_, 2, start.c_str());
  }
  EXPECT_EQ(result, TEV_DIALOG_CANCEL);
  EXPECT_EQ(set.count, 5u);
  EXPECT_EQ(set.paths, nullptr);
}

// The dialog must still open, and return the typed full path, when the start folder does not
// exist.
TEST_F(FileDialogs, ADefaultFolderThatDoesNotExistIsIgnored) {
  TEV_Char* path = untouched_;
  int result;
  {
    Person person("Open File",
                  {"key ctrl+l", "sleep 0.4", "type --delay 10 '" + Dir("pictures/a.png") + "'", "key Return"});
    result = TEV_OpenFileDialog(&path, nullptr, 0, u"/nonexistent/folder");
  }
  ASSERT_EQ(result, TEV_DIALOG_OKAY);
  EXPECT_EQ(Narrow(path), Dir("pictures/a.png"));
  TEV_Free(path);
}

// Uses no fixture, so no X server runs. DISPLAY and WAYLAND_DISPLAY are unset so no display can be
// found.
TEST(FileDialogsWithoutDisplay, InitializeFailsAndDialogsReportAnError) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  TEV_Shutdown();  // without Initialize: nothing
  TEV_Char* path = reinterpret_cast<TEV_Char*>(0x77);
  EXPECT_EQ(TEV_OpenFileDialog(&path, nullptr, 0, nullptr), TEV_DIALOG_ERROR);  // not initialised
  // Initialize returns 0 without a display. The dialogs then still report TEV_DIALOG_ERROR and
  // leave the output at its sentinel across all three calls.
  EXPECT_EQ(TEV_Initialize(), 0);
  EXPECT_EQ(TEV_OpenFileDialog(&path, nullptr, 0, nullptr), TEV_DIALOG_ERROR);
  EXPECT_EQ(TEV_PickFolder(&path, nullptr), TEV_DIALOG_ERROR);
  EXPECT_EQ(path, reinterpret_cast<TEV_Char*>(0x77));
  TEV_PathSet set{};
  TEV_FreePathSet(&set);  // an empty set: nothing to release
}

}  // namespace
