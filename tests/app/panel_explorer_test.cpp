// Every message that another process can send, handed to the panel inside every platform call
// of a table of short stories, as Windows and Wine hand them over inside calls that wait; and
// pairs of them at two calls. After each run the controllers must be as the program found them.
//
// One case again: QUENDAL_EXPLORER_CASE="<story>/<call>/<message>", or for a pair
// "<story>/<call>/<message>/<call>/<message>", with the names that a failure prints.
#include "app/panel.h"

#include "app/res/resource.h"
#include "controllers/controller_table.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_wmi.h"
#include "tests/support/panel_fixture.h"

#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWheel = 0;     // "DirectInput0：Wheel"
constexpr int kDualSense = 1; // "DirectInput1：DualSense"
constexpr int kPad = 2;       // "XInput1：Pad"
const char* const kEntryNames[] = {"the wheel", "the DualSense", "the XInput pad"};

const wchar_t kDualSensePath[] = L"\\\\?\\hid#vid_054c&pid_0ce6#1#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The modelled time a run may wait on its controllers: the pad's limit a few times over.
constexpr DWORD kUsualWaitMs = 1000;

// Pairs of messages at two calls, sampled with a fixed seed for each story.
constexpr int kPairsPerStory = 150;
constexpr unsigned kPairSeed = 20250101;

struct Message {
    std::string name;
    std::function<void(HWND panel)> send;
};

void Send(HWND panel, UINT message, WPARAM wParam, LPARAM lParam = 0)
{
    SendMessageW(panel, message, wParam, lParam);
}

// The explored panel's controls by id, looked up once for each panel: each lookup is a call to
// Wine's server, and the controls live as long as the panel.
std::map<int, HWND> panelControls;

HWND Item(int id)
{
    return panelControls.at(id);
}

std::vector<Message> Messages()
{
    std::vector<Message> messages;
    const struct {
        const char* name;
        int id;
    } controls[] = {
        {"IDC_CONTROLLER_LIST", IDC_CONTROLLER_LIST},
        {"IDC_LEFT_SLIDER", IDC_LEFT_SLIDER},
        {"IDC_RIGHT_SLIDER", IDC_RIGHT_SLIDER},
        {"IDC_LINK", IDC_LINK},
        {"IDC_RESET", IDC_RESET},
        {"IDC_EXIT", IDC_EXIT},
        {"IDCANCEL", IDCANCEL},
        {"IDOK", IDOK},
    };
    for (const auto& control : controls) {
        const int id = control.id;
        messages.push_back({std::string("WM_COMMAND ") + control.name, [id](HWND panel) {
                                Send(panel, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(Item(id)));
                            }});
    }
    for (const int entry : {-1, 0, 1, 2, 3}) {
        messages.push_back({"CB_SETCURSEL " + std::to_string(entry) + ", CBN_SELCHANGE", [entry](HWND panel) {
                                HWND list = Item(IDC_CONTROLLER_LIST);
                                SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
                                Send(panel, WM_COMMAND, MAKEWPARAM(IDC_CONTROLLER_LIST, CBN_SELCHANGE),
                                     reinterpret_cast<LPARAM>(list));
                            }});
    }
    for (const int slider : {IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER}) {
        for (WORD code = TB_LINEUP; code <= TB_ENDTRACK; ++code) {
            messages.push_back({std::string("WM_HSCROLL ") + (slider == IDC_LEFT_SLIDER ? "left" : "right") +
                                    " code " + std::to_string(code),
                                [slider, code](HWND panel) {
                                    Send(panel, WM_HSCROLL, MAKEWPARAM(code, 0),
                                         reinterpret_cast<LPARAM>(Item(slider)));
                                }});
        }
    }
    messages.push_back({"WM_CLOSE", [](HWND panel) { Send(panel, WM_CLOSE, 0); }});
    messages.push_back({"WM_QUERYENDSESSION", [](HWND panel) { Send(panel, WM_QUERYENDSESSION, 0); }});
    messages.push_back({"WM_ENDSESSION TRUE", [](HWND panel) { Send(panel, WM_ENDSESSION, TRUE); }});
    messages.push_back({"WM_ENDSESSION FALSE", [](HWND panel) { Send(panel, WM_ENDSESSION, FALSE); }});
    messages.push_back({"WM_INITDIALOG", [](HWND panel) { Send(panel, WM_INITDIALOG, 0); }});
    messages.push_back({"WM_DESTROY", [](HWND panel) { Send(panel, WM_DESTROY, 0); }});
    messages.push_back({"WM_TIMER hold", [](HWND panel) { Send(panel, WM_TIMER, kHoldTimer); }});
    messages.push_back({"WM_TIMER 1", [](HWND panel) { Send(panel, WM_TIMER, 1); }});
    // "0" sorts before every entry and shifts the stored index.
    messages.push_back({"CB_ADDSTRING before the others", [](HWND) {
                            SendMessageW(Item(IDC_CONTROLLER_LIST), CB_ADDSTRING, 0,
                                         reinterpret_cast<LPARAM>(L"0"));
                        }});
    messages.push_back({"CB_DELETESTRING 0", [](HWND) {
                            SendMessageW(Item(IDC_CONTROLLER_LIST), CB_DELETESTRING, 0, 0);
                        }});
    messages.push_back({"CB_RESETCONTENT", [](HWND) {
                            SendMessageW(Item(IDC_CONTROLLER_LIST), CB_RESETCONTENT, 0, 0);
                        }});
    messages.push_back({"TBM_SETRANGEMIN left 50", [](HWND) {
                            SendMessageW(Item(IDC_LEFT_SLIDER), TBM_SETRANGEMIN, TRUE, 50);
                        }});
    messages.push_back({"TBM_SETPOS right 100", [](HWND) {
                            SendMessageW(Item(IDC_RIGHT_SLIDER), TBM_SETPOS, TRUE, 100);
                        }});
    return messages;
}

class PanelExplorerTest;

struct Story {
    std::string name;
    bool pendingPad;  // the DualSense holds every report pending
    bool endsSession; // Windows ends the process after the story
    std::vector<std::function<void(PanelExplorerTest&)>> steps;
};

// Where messages go in one run: at each (call, message), by the call's number in that run.
using Injections = std::vector<std::pair<size_t, const Message*>>;

// What the panel's controls hold, which is all that the program reads of them.
struct ControlsState {
    std::vector<std::wstring> entries;
    LRESULT selected;
    BOOL listEnabled;
    LRESULT sliderMin[2], sliderMax[2], sliderPosition[2];
    LRESULT linked;
};

// What a run hands the panel inside a call, by the call's number in the run; true when that
// ended the session.
using Inside = std::function<bool(size_t call)>;

// What each controller last got, and which ones were silenced since they last ran.
struct Outputs {
    std::map<std::string, FakeOutputKind> last;
    std::set<std::string> atRest;
};

// The world between two steps of a story's plain run, where no handler is under way, no
// message waits and no hold runs a timer. A run whose messages all arrive after that point is
// the plain run up to there, and starts from it: the opening scan and the steps before are
// most of what a run costs.
struct Snapshot {
    size_t steps;  // steps taken
    size_t number; // calls numbered
    ControllerTable table;
    FakePlatform platform; // without its hooks
    FakeWmi wmi;
    FakeObject::Counts objects;
    ControlsState controls;
    Outputs outputs;
};

class PanelExplorerTest : public PanelTest, public testing::WithParamInterface<size_t> {
public:
    void Choose(int entry)
    {
        SendMessageW(list_, CB_SETCURSEL, entry, 0);
        SendMessageW(panel_, WM_COMMAND, MAKEWPARAM(IDC_CONTROLLER_LIST, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list_));
    }
    void Drive(int position)
    {
        SendMessageW(sliders_[0], TBM_SETPOS, TRUE, position);
        SendMessageW(panel_, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 0), reinterpret_cast<LPARAM>(sliders_[0]));
    }
    void Tick() { SendMessageW(panel_, WM_TIMER, kHoldTimer, 0); }
    void Click(int id)
    {
        SendMessageW(panel_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    }
    void Post(UINT message) { PostMessageW(panel_, message, 0, 0); }
    void EndSession()
    {
        SendMessageW(panel_, WM_QUERYENDSESSION, 0, 0);
        SendMessageW(panel_, WM_ENDSESSION, TRUE, 0);
    }

    // One message-only panel serves every run of every story: the same template and dialog
    // procedure, with no window on the display, and its destruction taken by a hook, for a
    // dialog takes Wine tens of milliseconds to make and to destroy. Its destruction then ends
    // it as far as the runs can tell: the dialog procedure's WM_DESTROY posts the quit, and
    // nothing more reaches it.
    static void SetUpTestSuite()
    {
        hook = SetWindowsHookExW(WH_CBT, DestructionHook, nullptr, GetCurrentThreadId());
        explored = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PANEL), HWND_MESSAGE,
                                      MainDialogProc, 0);
        for (const int id : {IDC_CONTROLLER_LIST, IDC_LEFT_SLIDER, IDC_RIGHT_SLIDER, IDC_LINK, IDC_RESET, IDC_EXIT,
                             IDCANCEL, IDOK})
            panelControls[id] = GetDlgItem(explored, id);
    }

    static void TearDownTestSuite()
    {
        UnhookWindowsHookEx(hook);
        DestroyWindow(explored);
        explored = nullptr;
        panelControls.clear();
        DrainMessages();
        ReleaseTable();
        controllerTable = ControllerTable();
        ResetFakePlatform();
    }

protected:
    static LRESULT CALLBACK DestructionHook(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_DESTROYWND && reinterpret_cast<HWND>(wParam) == explored) {
            destroyed = true;
            MainDialogProc(explored, WM_DESTROY, 0, 0);
            return 1;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_NE(hook, nullptr);
        ASSERT_NE(explored, nullptr);
        panel_ = explored;
        list_ = Item(IDC_CONTROLLER_LIST);
        sliders_[0] = Item(IDC_LEFT_SLIDER);
        sliders_[1] = Item(IDC_RIGHT_SLIDER);
        link_ = Item(IDC_LINK);
    }

    // The panel stays for the next story.
    void TearDown() override
    {
        panel_ = nullptr;
        PanelTest::TearDown();
    }

    // The panel as it opens, on the three controllers, its scan's calls forgotten.
    void Open(const Story& story)
    {
        controllerTable.closed = true; // what is left of the last run reaches nothing
        DrainMessages();
        KillTimer(panel_, kHoldTimer);
        ReleaseTable();
        ResetFakePlatform();
        controllerTable = ControllerTable();
        destroyed = false;
        fakePlatform.devices = {{L"Wheel", DI8DEVTYPE_DRIVING, 0x00010001, false, {{true}, {true}}},
                                {L"DualSense", DI8DEVTYPE_GAMEPAD, MAKELONG(0x054C, 0x0CE6)},
                                {L"Pad", DI8DEVTYPE_GAMEPAD, 0x028E045E}};
        fakePlatform.devices[kDualSense].hidPath = kDualSensePath;
        fakePlatform.devices[kDualSense].effects = {}; // Windows offers the pad no force feedback
        fakePlatform.hidInterfaces = {{kDualSensePath, false, 48}};
        fakePlatform.hidInterfaces[0].pends = story.pendingPad;
        fakePlatform.xinputConnected[1] = true;
        fakeWmi.deviceIds = {XInputDeviceId(0x045E, 0x028E)};
        for (HWND slider : sliders_) {
            SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
            SendMessageW(slider, TBM_SETPOS, TRUE, 0);
        }
        SendMessageW(link_, BM_SETCHECK, BST_UNCHECKED, 0);
        // The panel's creation gave the list its height, and every scan gives it the same: without
        // the rectangle a scan leaves the list as it is, and spares the run the resize, which was
        // half of what Wine's window calls cost a re-scan. No message arrives inside a resize,
        // which is no platform call; the panel's own tests cover the list's height.
        fakePlatform.windowRectFails = true;
        SendMessageW(panel_, WM_INITDIALOG, 0, 0);
        fakePlatform.calls.clear();
        fakePlatform.outputs.clear();
    }

    ControlsState ReadControls() const
    {
        ControlsState state = {::ListTexts(list_), SendMessageW(list_, CB_GETCURSEL, 0, 0), IsWindowEnabled(list_)};
        for (int i = 0; i < 2; ++i) {
            state.sliderMin[i] = SendMessageW(sliders_[i], TBM_GETRANGEMIN, 0, 0);
            state.sliderMax[i] = SendMessageW(sliders_[i], TBM_GETRANGEMAX, 0, 0);
            state.sliderPosition[i] = SendMessageW(sliders_[i], TBM_GETPOS, 0, 0);
        }
        state.linked = SendMessageW(link_, BM_GETCHECK, 0, 0);
        return state;
    }

    // Only what a run changed is set again: every change is a call to Wine's server.
    void ShowControls(const ControlsState& state) const
    {
        if (::ListTexts(list_) != state.entries) {
            SendMessageW(list_, CB_RESETCONTENT, 0, 0);
            for (const std::wstring& entry : state.entries)
                SendMessageW(list_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        }
        if (SendMessageW(list_, CB_GETCURSEL, 0, 0) != state.selected)
            SendMessageW(list_, CB_SETCURSEL, static_cast<WPARAM>(state.selected), 0);
        if (IsWindowEnabled(list_) != state.listEnabled)
            EnableWindow(list_, state.listEnabled);
        for (int i = 0; i < 2; ++i) {
            if (SendMessageW(sliders_[i], TBM_GETRANGEMIN, 0, 0) != state.sliderMin[i] ||
                SendMessageW(sliders_[i], TBM_GETRANGEMAX, 0, 0) != state.sliderMax[i])
                SendMessageW(sliders_[i], TBM_SETRANGE, TRUE, MAKELPARAM(state.sliderMin[i], state.sliderMax[i]));
            if (SendMessageW(sliders_[i], TBM_GETPOS, 0, 0) != state.sliderPosition[i])
                SendMessageW(sliders_[i], TBM_SETPOS, TRUE, state.sliderPosition[i]);
        }
        if (SendMessageW(link_, BM_GETCHECK, 0, 0) != state.linked)
            SendMessageW(link_, BM_SETCHECK, static_cast<WPARAM>(state.linked), 0);
    }

    // Kept in the plain run wherever the world can be taken up again as it is.
    void TakeSnapshot(size_t steps, size_t number, const Outputs& outputs)
    {
        MSG waiting;
        if (destroyed || controllerTable.heldUser != -1 || controllerTable.handlersUnderWay != 0 ||
            PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE))
            return;
        Snapshot snapshot = {steps, number, controllerTable, fakePlatform, fakeWmi, FakeObject::SaveCounts(),
                             ReadControls(), outputs};
        snapshot.platform.onCall = nullptr;
        snapshot.platform.onOutput = nullptr;
        snapshots_.push_back(std::move(snapshot));
    }

    // The last snapshot before a call, for a run whose first message arrives inside it.
    const Snapshot& SnapshotBefore(size_t call) const
    {
        size_t found = 0;
        for (size_t i = 0; i < snapshots_.size(); ++i) {
            if (snapshots_[i].number < call)
                found = i;
        }
        return snapshots_[found];
    }

    // What is left of the last run reaches nothing; then the world is the snapshot's.
    void Restore(const Snapshot& snapshot)
    {
        controllerTable.closed = true;
        DrainMessages();
        // The hold's timer runs exactly while the table holds a user.
        if (controllerTable.heldUser != -1)
            KillTimer(panel_, kHoldTimer);
        FakeObject::RestoreCounts(snapshot.objects);
        fakePlatform = snapshot.platform;
        fakeWmi = snapshot.wmi;
        controllerTable = snapshot.table;
        destroyed = false;
        ShowControls(snapshot.controls);
    }

    static HHOOK hook;
    static HWND explored;
    static bool destroyed;
    HWND list_ = nullptr;
    HWND sliders_[2] = {};
    HWND link_ = nullptr;
    // The plain run's, in the order of its steps; the first one is the panel as it opens.
    std::vector<Snapshot> snapshots_;

    // The controller that the selected entry's text names now, "" for none.
    std::string Chosen() const
    {
        const int entry = controllerTable.selectedEntry;
        if (entry == -1 || destroyed)
            return "";
        const LRESULT length = SendMessageW(list_, CB_GETLBTEXTLEN, entry, 0);
        if (length == CB_ERR || length > 255)
            return "";
        wchar_t text[256] = {};
        SendMessageW(list_, CB_GETLBTEXT, entry, reinterpret_cast<LPARAM>(text));
        const std::wstring name(text);
        if (name.rfind(L"XInput", 0) == 0)
            return "XInput" + std::to_string(_wtol(text + 6));
        if (name.rfind(L"DirectInput", 0) == 0) {
            const long slot = _wtol(text + 11);
            if (slot >= 0 && static_cast<size_t>(slot) < fakePlatform.devices.size())
                return Narrow(fakePlatform.devices[static_cast<size_t>(slot)].name);
        }
        return "";
    }

    struct Run {
        std::vector<std::string> calls;
        std::vector<std::string> broken; // "rule: what happened"
    };

    // All that a message can change and the program or the fakes read afterwards, but for the
    // thread's messages: the table, the controls, what the fakes recorded and their objects'
    // counts.
    struct World {
        ControllerTable table;
        size_t calls, outputs;
        FakeObject::Counts objects;
        ControlsState controls;
        bool destroyed;
    };

    World Look() const
    {
        return {controllerTable,
                fakePlatform.calls.size(),
                fakePlatform.outputs.size(),
                FakeObject::SaveCounts(),
                ReadControls(),
                destroyed};
    }

    // Messages posted to the thread since the last look, which is a call to Wine's server.
    static bool MessagesAdded()
    {
        return LOWORD(GetQueueStatus(QS_ALLINPUT)) != 0;
    }

    static bool SameTable(const ControllerTable& a, const ControllerTable& b)
    {
        // Binds every field by name, so that a field added to the table stops the build here
        // until it is compared below too: a field left out would let a message that changed it
        // share a run with the next ones.
        [[maybe_unused]] const auto& [panel, directInput, devices, ffAxisCounts, xinputUsers, xinputAnswered,
                                      xinputListed, directInputListed, selectedEntry, constantForce, effectDevice,
                                      effectPeriodic, effectRunning, padDevice, padInterface, padProduct,
                                      padReportLength, padRunning, heldUser, heldVibration, handlersUnderWay,
                                      scanning, sessionEndDeferred, closeDeferred, rescanDeferred, selectionDeferred,
                                      closed] = a;
        return a.panel == b.panel && a.directInput == b.directInput && a.devices == b.devices &&
               a.ffAxisCounts == b.ffAxisCounts &&
               std::equal(std::begin(a.xinputUsers), std::end(a.xinputUsers), std::begin(b.xinputUsers)) &&
               a.xinputAnswered == b.xinputAnswered && a.xinputListed == b.xinputListed &&
               a.directInputListed == b.directInputListed && a.selectedEntry == b.selectedEntry &&
               a.constantForce == b.constantForce && a.effectDevice == b.effectDevice &&
               a.effectPeriodic == b.effectPeriodic && a.effectRunning == b.effectRunning &&
               a.padDevice == b.padDevice && a.padInterface == b.padInterface && a.padProduct == b.padProduct &&
               a.padReportLength == b.padReportLength && a.padRunning == b.padRunning &&
               a.heldUser == b.heldUser && a.heldVibration.wLeftMotorSpeed == b.heldVibration.wLeftMotorSpeed &&
               a.heldVibration.wRightMotorSpeed == b.heldVibration.wRightMotorSpeed &&
               a.handlersUnderWay == b.handlersUnderWay && a.scanning == b.scanning &&
               a.sessionEndDeferred == b.sessionEndDeferred && a.closeDeferred == b.closeDeferred &&
               a.rescanDeferred == b.rescanDeferred && a.selectionDeferred == b.selectionDeferred &&
               a.closed == b.closed;
    }

    static bool SameControls(const ControlsState& a, const ControlsState& b)
    {
        return a.entries == b.entries && a.selected == b.selected && a.listEnabled == b.listEnabled &&
               std::equal(std::begin(a.sliderMin), std::end(a.sliderMin), std::begin(b.sliderMin)) &&
               std::equal(std::begin(a.sliderMax), std::end(a.sliderMax), std::begin(b.sliderMax)) &&
               std::equal(std::begin(a.sliderPosition), std::end(a.sliderPosition), std::begin(b.sliderPosition)) &&
               a.linked == b.linked;
    }

    // A message that left the world as it found it, inside a run that is the plain run so far,
    // leaves the rest of the run the plain run's. The thread's messages are looked at last, and
    // only if all the rest is as it was.
    static bool Unchanged(const World& before, const World& after)
    {
        return SameTable(before.table, after.table) && before.calls == after.calls &&
               before.outputs == after.outputs && before.objects.objects == after.objects.objects &&
               before.objects.overReleases == after.objects.overReleases &&
               before.objects.callsAfterRelease == after.objects.callsAfterRelease &&
               SameControls(before.controls, after.controls) && before.destroyed == after.destroyed &&
               !MessagesAdded();
    }

    // Hands each message over inside its call, as long as the panel is there.
    Inside At(const Injections& injections) const
    {
        return [this, injections](size_t call) {
            bool ended = false;
            for (const auto& [at, message] : injections) {
                if (at != call || destroyed)
                    continue;
                message->send(controllerTable.panel);
                ended = ended || message->name == "WM_ENDSESSION TRUE";
            }
            return ended;
        };
    }

    // The story with no message, from the panel's opening, keeping its snapshots.
    Run RunPlain(const Story& story)
    {
        snapshots_.clear();
        Open(story);
        return RunStory(story, nullptr, 0, 0, {}, true);
    }

    // The story from the last snapshot before its first message.
    Run RunWith(const Story& story, const Injections& injections)
    {
        size_t first = SIZE_MAX;
        for (const auto& injection : injections)
            first = std::min(first, injection.first);
        return RunFrom(SnapshotBefore(first), story, At(injections));
    }

    Run RunFrom(const Snapshot& snapshot, const Story& story, const Inside& inside)
    {
        Restore(snapshot);
        return RunStory(story, inside, snapshot.steps, snapshot.number, snapshot.outputs, false);
    }

    // The single cases from `next` on, in the order of their calls, in one run from the last
    // snapshot before the first of them: each message that changes nothing leaves the run the
    // plain run and joins `unchanged`; the first that changes something has the rest of the
    // run to itself, and is `alone`.
    Run RunUntilAChange(const Story& story, const Injections& cases, size_t& next, Injections& unchanged,
                        Injections& alone)
    {
        bool handing = false; // a message's own calls are no calls of the plain run
        const Inside inside = [&](size_t call) {
            std::optional<World> before; // after a message that changed nothing, the world after it
            while (!handing && alone.empty() && next < cases.size() && cases[next].first == call) {
                const auto& injection = cases[next++];
                if (destroyed) {
                    unchanged.push_back(injection);
                    continue;
                }
                if (!before) {
                    MessagesAdded(); // from here on, only what the message posts
                    before = Look();
                }
                handing = true;
                injection.second->send(controllerTable.panel);
                handing = false;
                const bool ended = injection.second->name == "WM_ENDSESSION TRUE";
                World after = Look();
                if (ended || !Unchanged(*before, after)) {
                    alone.push_back(injection);
                    return ended;
                }
                unchanged.push_back(injection);
                before = std::move(after);
            }
            return false;
        };
        return RunFrom(SnapshotBefore(cases[next].first), story, inside);
    }

    // Every message that changed nothing again, in one run from the panel's opening: each must
    // change nothing again, and the run must be the plain run, rules and calls alike.
    bool RunUnchangedTogether(const Story& story, const Injections& unchanged, const Run& plain)
    {
        bool allUnchanged = true;
        bool handing = false;
        const Inside inside = [&](size_t call) {
            std::optional<World> before;
            for (const auto& [at, message] : unchanged) {
                if (handing || at != call || destroyed)
                    continue;
                if (!before) {
                    MessagesAdded(); // from here on, only what the message posts
                    before = Look();
                }
                handing = true;
                message->send(controllerTable.panel);
                handing = false;
                World after = Look();
                allUnchanged = allUnchanged && Unchanged(*before, after);
                before = std::move(after);
            }
            return false;
        };
        const Run run = RunFrom(snapshots_.front(), story, inside);
        return allUnchanged && run.broken.empty() && run.calls == plain.calls;
    }

    // The story with the messages handed over inside their calls, from its step `steps` on,
    // then the program's end: the thread's messages taken until the quit and the panel closed
    // if open, as WinMain does; after the session's end, Windows ends the process instead.
    Run RunStory(const Story& story, const Inside& inside, size_t steps, size_t number, Outputs outputs,
                 bool snapshots)
    {
        Run run;
        std::map<std::string, FakeOutputKind>& last = outputs.last; // each controller's last output
        std::set<std::string>& atRest = outputs.atRest;             // silenced since they last ran
        bool sessionEnded = false;
        fakePlatform.onCall = [&](const std::string& call) {
            ++number;
            if (call.rfind("DirectInput8Create", 0) == 0 && controllerTable.directInput)
                run.broken.push_back("a scan inside another, or over objects not let go: " + call);
            if (inside && inside(number))
                sessionEnded = true;
        };
        fakePlatform.onOutput = [&](const FakeOutput& output) {
            const std::string chosen = Chosen();
            if (output.kind == FakeOutputKind::Runs && output.controller != chosen &&
                atRest.count(output.controller))
                run.broken.push_back("something that is not the chosen one ran after its silence: " +
                                     output.controller + " with " + (chosen.empty() ? "none" : chosen) +
                                     " chosen");
            const auto before = last.find(output.controller);
            const bool ran = before != last.end() && before->second == FakeOutputKind::Runs;
            if (output.kind == FakeOutputKind::Closed && ran)
                run.broken.push_back("a pad's interface closed after a report that runs it, without a zero report: " +
                                     output.controller);
            if (output.kind == FakeOutputKind::Rests || output.kind == FakeOutputKind::Unacquired)
                atRest.insert(output.controller);
            if (output.kind == FakeOutputKind::Runs)
                atRest.erase(output.controller);
            if (output.kind != FakeOutputKind::Closed || ran)
                last[output.controller] = output.kind;
        };
        const auto started = std::chrono::steady_clock::now();
        for (size_t step = steps;; ++step) {
            if (snapshots && !sessionEnded)
                TakeSnapshot(step, number, outputs);
            if (step == story.steps.size() || sessionEnded || destroyed)
                break;
            story.steps[step](*this);
        }
        sessionEnded = sessionEnded || story.endsSession;
        int exitCode = -1;
        if (!sessionEnded) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    exitCode = static_cast<int>(message.wParam);
                    break;
                }
                DispatchMessageW(&message);
            }
            CloseIfOpen(panel_);
            while (exitCode == -1 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT)
                    exitCode = static_cast<int>(message.wParam);
                else
                    DispatchMessageW(&message);
            }
        }
        const auto took = std::chrono::steady_clock::now() - started;
        fakePlatform.onCall = nullptr;
        fakePlatform.onOutput = nullptr;
        // Controllers that run at the end: zero since, unacquired, or closed after zero.
        for (const auto& [controller, kind] : last) {
            if (kind == FakeOutputKind::Runs)
                run.broken.push_back("left running after the program's end: " + controller);
        }
        if (FakeObject::CallsAfterRelease() != 0)
            run.broken.push_back("a call reached a released object: " +
                                 std::to_string(FakeObject::CallsAfterRelease()) + " calls");
        if (fakePlatform.hidCallsOnClosedHandles != 0)
            run.broken.push_back("a call reached a closed handle: " +
                                 std::to_string(fakePlatform.hidCallsOnClosedHandles) + " calls");
        if (FakeObject::OverReleases() != 0)
            run.broken.push_back("an object released more than once: " +
                                 std::to_string(FakeObject::OverReleases()) + " times");
        if (!sessionEnded) {
            if (!destroyed)
                run.broken.push_back("the panel is still there after the program's end");
            if (FakeObject::Held() != 0)
                run.broken.push_back("objects still held after the program's end: " + std::to_string(FakeObject::Held()));
            if (fakePlatform.hidHandlesOpen != 0)
                run.broken.push_back("a pad's interface still open after the program's end");
            if (exitCode != 0)
                run.broken.push_back("the exit code is " + std::to_string(exitCode) + ", not 0");
        }
        if (fakePlatform.hidWaitedMs > kUsualWaitMs || took > std::chrono::seconds(2))
            run.broken.push_back("the panel waited " + std::to_string(fakePlatform.hidWaitedMs) +
                                 " ms on its controllers, beyond its usual time");
        run.calls = fakePlatform.calls;
        return run;
    }
};

HHOOK PanelExplorerTest::hook = nullptr;
HWND PanelExplorerTest::explored = nullptr;
bool PanelExplorerTest::destroyed = false;

std::vector<Story> Stories()
{
    using T = PanelExplorerTest;
    std::vector<Story> stories;
    // clang-format off
    for (const int entry : {kWheel, kDualSense, kPad}) {
        const std::string name = kEntryNames[entry];
        stories.push_back({"choose " + name + " and drive it", false, false,
                           {[entry](T& t) { t.Choose(entry); }, [](T& t) { t.Drive(80); }, [](T& t) { t.Tick(); },
                            [](T& t) { t.Drive(30); }}});
        stories.push_back({"re-scan with " + name + " chosen", false, false,
                           {[entry](T& t) { t.Choose(entry); }, [](T& t) { t.Drive(80); },
                            [](T& t) { t.Click(IDC_RESET); }, [](T& t) { t.Drive(60); }}});
        stories.push_back({"close with " + name + " chosen", false, false,
                           {[entry](T& t) { t.Choose(entry); }, [](T& t) { t.Drive(80); },
                            [](T& t) { t.Click(IDCANCEL); }}});
    }
    const int switches[][2] = {{kWheel, kDualSense}, {kDualSense, kPad}, {kPad, kWheel}};
    for (const auto& pair : switches) {
        const int from = pair[0], to = pair[1];
        stories.push_back({std::string("switch from ") + kEntryNames[from] + " to " + kEntryNames[to], false, false,
                           {[from](T& t) { t.Choose(from); }, [](T& t) { t.Drive(80); },
                            [to](T& t) { t.Choose(to); }, [](T& t) { t.Drive(50); }, [](T& t) { t.Click(IDC_EXIT); }}});
    }
    stories.push_back({"the session's end with the DualSense driven", false, true,
                       {[](T& t) { t.Choose(kDualSense); }, [](T& t) { t.Drive(100); }, [](T& t) { t.EndSession(); }}});
    stories.push_back({"a posted quit with the XInput pad driven", false, false,
                       {[](T& t) { t.Choose(kPad); }, [](T& t) { t.Drive(100); }, [](T& t) { t.Post(WM_QUIT); }}});
    stories.push_back({"a close with the DualSense no longer taking reports", true, false,
                       {[](T& t) { t.Choose(kDualSense); }, [](T& t) { t.Drive(100); }, [](T& t) { t.Drive(40); },
                        [](T& t) { t.Click(IDCANCEL); }}});
    // clang-format on
    return stories;
}

std::string Around(const std::vector<std::string>& calls, size_t at)
{
    std::ostringstream text;
    const size_t from = at > 4 ? at - 4 : 1;
    for (size_t i = from; i <= calls.size() && i <= at + 4; ++i)
        text << (i == at ? "  > " : "    ") << i << " " << calls[i - 1] << "\n";
    return text.str();
}

// The name under which QUENDAL_EXPLORER_CASE runs a case again.
std::string Key(const Story& story, const Injections& injections)
{
    std::string key = story.name;
    for (const auto& [at, message] : injections)
        key += "/" + std::to_string(at) + "/" + message->name;
    return key;
}

// A failure, with what it takes to run the case again and the calls around each message.
std::string Describe(const Story& story, const std::vector<std::pair<size_t, const Message*>>& injections,
                     const std::vector<std::string>& broken, const std::vector<std::string>& calls)
{
    std::ostringstream text;
    text << "story \"" << story.name << "\"";
    for (const auto& [at, message] : injections)
        text << ", " << message->name << " inside call " << at << " (" << (at <= calls.size() ? calls[at - 1] : "?")
             << ")";
    text << "\n  broken: ";
    for (const std::string& rule : broken)
        text << rule << "; ";
    text << "\n  again: QUENDAL_EXPLORER_CASE=\"" << Key(story, injections) << "\"\n";
    for (const auto& injection : injections)
        text << Around(calls, injection.first);
    return text.str();
}

// Every message at every call of the story, and pairs of them at two calls.
TEST_P(PanelExplorerTest, NothingEscapesTheSilenceWhateverArrivesInsideWhicheverCall)
{
    // Each scan's query initialises COM and lets it go again; held here, its apartment is not
    // made and taken down at every device of every run.
    const bool com = SUCCEEDED(CoInitialize(nullptr));
    const std::vector<Message> messages = Messages();
    const Story story = Stories()[GetParam()];
    const char* only = std::getenv("QUENDAL_EXPLORER_CASE");
    std::mt19937 random(kPairSeed + static_cast<unsigned>(GetParam()));
    size_t runs = 0, singles = 0, pairs = 0, pairsAsSingles = 0, failures = 0;
    // Single cases whose message changed nothing: their runs were the plain run.
    std::set<std::pair<size_t, const Message*>> unchangedSingles;
    const auto started = std::chrono::steady_clock::now();
    const Run plain = RunPlain(story);
    ++runs;
    EXPECT_TRUE(plain.broken.empty()) << Describe(story, {}, plain.broken, plain.calls);
    ASSERT_FALSE(snapshots_.empty()) << "the panel as it opens has a message waiting or a hold running";
    // A snapshot that brought back less than the world would make this run another story.
    const Run again = RunFrom(snapshots_.front(), story, nullptr);
    ++runs;
    EXPECT_EQ(again.calls, plain.calls) << "the story again from the panel's opening, restored";
    const auto failed = [&](const Injections& injections, const Run& run) {
        if (!run.broken.empty() && ++failures <= 12)
            ADD_FAILURE() << Describe(story, injections, run.broken, run.calls);
    };
    std::set<std::pair<size_t, const Message*>> failedSingles;
    const auto check = [&](const Injections& injections) {
        if (only && Key(story, injections) != only)
            return;
        const Run run = RunWith(story, injections);
        ++runs;
        failed(injections, run);
        if (!run.broken.empty() && injections.size() == 1)
            failedSingles.insert(injections[0]);
    };
    Injections cases;
    for (size_t at = 1; at <= plain.calls.size(); ++at) {
        for (const Message& message : messages) {
            cases.push_back({at, &message});
            ++singles;
        }
    }
    if (only) {
        for (const auto& single : cases)
            check({single});
    } else {
        // Most messages change nothing inside most calls: those share runs, and a run of its
        // own goes to each message that changes something.
        Injections unchanged;
        for (size_t next = 0; next < cases.size();) {
            const size_t from = next;
            Injections alone;
            const Run run = RunUntilAChange(story, cases, next, unchanged, alone);
            ++runs;
            failed(alone, run);
            if (!run.broken.empty() && !alone.empty())
                failedSingles.insert(alone[0]);
            ASSERT_NE(next, from) << "the run from the snapshot before call " << cases[from].first
                                  << " never reached it: the snapshot is not the plain run's world";
        }
        ++runs;
        if (RunUnchangedTogether(story, unchanged, plain)) {
            unchangedSingles.insert(unchanged.begin(), unchanged.end());
        } else {
            for (const auto& single : unchanged)
                check({single});
        }
    }
    std::uniform_int_distribution<size_t> call(1, plain.calls.size());
    std::uniform_int_distribution<size_t> which(0, messages.size() - 1);
    for (int i = 0; i < kPairsPerStory && !plain.calls.empty(); ++i) {
        size_t first = call(random), second = call(random);
        if (first > second)
            std::swap(first, second);
        const Message* one = &messages[which(random)];
        const Message* other = &messages[which(random)];
        ++pairs;
        // After a first message that changed nothing, the pair's run is the plain run up to the
        // second message's call, and from there the run of the second message alone.
        if (unchangedSingles.count({first, one}) && !failedSingles.count({second + 1, other})) {
            ++pairsAsSingles;
            continue;
        }
        check({{first, one}, {second + 1, other}});
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (com)
        CoUninitialize();
    EXPECT_EQ(failures, 0u) << failures << " runs broke a rule; the first 12 are above";
    std::printf("explorer: \"%s\": %zu calls numbered, %zu messages, %zu single cases (%zu of them changing "
                "nothing) and %zu paired cases (%zu of them the second's single case), %zu runs in %.1f s\n",
                story.name.c_str(), plain.calls.size(), messages.size(), singles, unchangedSingles.size(), pairs,
                pairsAsSingles, runs, seconds);
}

std::string StoryName(const testing::TestParamInfo<size_t>& info)
{
    // A copy: the stories are made afresh at each call, and a loop over a member of one would
    // read them after they are gone.
    const std::string story = Stories()[info.param].name;
    std::string name;
    for (const char c : story)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Stories, PanelExplorerTest, testing::Range<size_t>(0, Stories().size()), StoryName);

} // namespace
