/*
 * Checks how queued pointer events become per-frame button states, and how timed text scripts or
 * strokes are replayed through the same queue. Events go into a Pointer first, BeginFrame then
 * applies them, and the button, position and touch getters describe that frame until the next
 * call. A PointerScript sits in front of this: Feed takes the events that are due, converts them
 * from world to screen and queues them, so it has to run before BeginFrame. A press and a release
 * never share a frame, which is why some events stay queued for a later one.
 */
#include "platform/input/Pointer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/input/PointerScript.h"

namespace lw {
namespace {

// Collects error log lines for as long as it lives and keeps them off stderr. Leaving the scope
// switches the echo on whatever it was before, so two of these should not overlap.
class ErrorLines {
 public:
  ErrorLines() {
    Log::SetEchoToStderr(false);
    // The listener gets lines of all levels and keeps the errors. It stores each text as its own
    // string, because the view need not outlast the call.
    token = Log::AddListener([this](LogLevel level, std::string_view text) {
      if (level == LogLevel::Error) lines.emplace_back(text);
    });
  }
  ~ErrorLines() {
    // The listener holds a pointer to this object, so it must be gone before lines is destroyed.
    Log::RemoveListener(token);
    Log::SetEchoToStderr(true);
  }
  std::vector<std::string> lines;

 private:
  int token;
};

// One frame: what is queued before it, and what the frame must see.
struct Frame {
  std::string queued;  // 'D', 'M', 'U' followed by an x digit, e.g. "D1U2"
  // down and up are true for a single frame. held is already true in the frame of the press and
  // already false in the frame of the release.
  bool down, held, up;
  float x;
};

struct SequenceCase {
  const char* name;
  std::vector<Frame> frames;
};

TEST(PointerTest, AppliesQueuedEventsOnePressOrReleasePerFrame) {
  // BeginFrame applies events in order until one would change the button a second time, and that
  // one waits with everything behind it. For "D1M2U3M4", frame 0 applies D1 and M2 and ends at x
  // 2, then frame 1 applies U3 and M4 and ends at x 4.
  const std::vector<SequenceCase> cases = {
      {"press, drag and release over frames",
       {{"D1", true, true, false, 1}, {"M2M3", false, true, false, 3}, {"U4", false, false, true, 4},
        {"", false, false, false, 4}}},
      {"a tap inside one frame is pressed, then released",
       {{"D1U2", true, true, false, 1}, {"", false, false, true, 2}, {"", false, false, false, 2}}},
      {"moves before the held-back up apply, moves after it wait",
       {{"D1M2U3M4", true, true, false, 2}, {"", false, false, true, 4}}},
      {"release then press inside one frame",
       {{"D1", true, true, false, 1}, {"U2D3", false, false, true, 2}, {"", true, true, false, 3}}},
      {"two taps inside one frame take four frames",
       {{"D1U2D3U4", true, true, false, 1}, {"", false, false, true, 2}, {"", true, true, false, 3},
        {"", false, false, true, 4}, {"", false, false, false, 4}}},
      {"later events join the held-back ones in order",
       {{"D1U2", true, true, false, 1}, {"D3", false, false, true, 2}, {"", true, true, false, 3}}},
      {"an up with nothing held only moves", {{"U5", false, false, false, 5}}},
      {"a second down while held only moves",
       {{"D1", true, true, false, 1}, {"D2", false, true, false, 2}, {"U3", false, false, true, 3}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Pointer p;
    for (size_t f = 0; f < tc.frames.size(); ++f) {
      const Frame& fr = tc.frames[f];
      // Written as i + 1 < size so that an empty string gives no round; size() - 1 would wrap
      // around to a huge number.
      for (size_t i = 0; i + 1 < fr.queued.size(); i += 2) {
        // The digit gives x, and y is twice that, so '3' means (3, 6). Mixed-up axes would show in
        // the position check.
        Vec2 pos{static_cast<float>(fr.queued[i + 1] - '0'), 2.0f * (fr.queued[i + 1] - '0')};
        switch (fr.queued[i]) {
          case 'D': p.QueueDown(pos); break;
          case 'M': p.QueueMove(pos); break;
          case 'U': p.QueueUp(pos); break;
        }
      }
      p.BeginFrame();
      SCOPED_TRACE("frame " + std::to_string(f));
      EXPECT_EQ(p.GetButtonDown(), fr.down);
      EXPECT_EQ(p.GetButton(), fr.held);
      EXPECT_EQ(p.GetButtonUp(), fr.up);
      EXPECT_EQ(p.position(), (Vec2{fr.x, 2 * fr.x}));
    }
  }
}

TEST(PointerTest, WindowEventsAreFlippedToYFromTheBottom) {
  Pointer p;
  WindowPointerEvent down{WindowPointerEvent::Down};
  down.x = 30;
  down.y = 10;
  // The second argument is the window's height: y 10 from the top becomes 160 - 10 = 150 from the
  // bottom, while x stays 30.
  p.Queue(down, 160);
  p.BeginFrame();
  EXPECT_TRUE(p.GetButtonDown());
  EXPECT_EQ(p.position(), (Vec2{30, 150}));
  EXPECT_EQ(p.queuedEvents(), 0u);
}

TEST(PointerTest, TouchCountFollowsFingersAndTheMultiTouchSwitch) {
  Pointer p;
  EXPECT_EQ(p.touchCount(), 0);
  WindowPointerEvent e{WindowPointerEvent::Down};
  // touches is the number of fingers on the screen after the event, not the number that caused it.
  e.touches = 1;
  p.Queue(e, 100);
  p.BeginFrame();
  EXPECT_EQ(p.touchCount(), 1);
  e.kind = WindowPointerEvent::Move;  // a second finger lands
  e.touches = 2;
  p.Queue(e, 100);
  p.BeginFrame();
  EXPECT_EQ(p.touchCount(), 2);
  // The switch acts when the count is read, so it takes effect without another frame and can be
  // turned back to get the full count.
  p.multiTouchEnabled = false;
  EXPECT_EQ(p.touchCount(), 1);
  p.multiTouchEnabled = true;
  // The first finger lifts, the second stays: released, one touch left.
  e.kind = WindowPointerEvent::Up;
  e.touches = 1;
  p.Queue(e, 100);
  p.BeginFrame();
  EXPECT_TRUE(p.GetButtonUp());
  EXPECT_EQ(p.touchCount(), 1);
  p.multiTouchEnabled = false;
  // The finger left on the screen is not the one that held the button. With multi-touch off the
  // count follows the button, which is released, so it is 0.
  EXPECT_EQ(p.touchCount(), 0);

  // The mouse has no fingers but counts as one contact while held.
  Pointer mouse;
  mouse.QueueDown({1, 1});
  mouse.BeginFrame();
  EXPECT_EQ(mouse.touchCount(), 1);
  mouse.QueueUp({1, 1});
  mouse.BeginFrame();
  EXPECT_EQ(mouse.touchCount(), 0);
}

TEST(PointerTest, HeldBackPressKeepsItsFingerCount) {
  Pointer p;
  WindowPointerEvent e{WindowPointerEvent::Down};
  e.touches = 1;
  // The same event object is changed and queued again, so each queued entry must keep the finger
  // count it had at this call: 1, 0, then 1.
  p.Queue(e, 100);
  e.kind = WindowPointerEvent::Up;
  e.touches = 0;
  p.Queue(e, 100);
  e.kind = WindowPointerEvent::Down;
  e.touches = 1;
  p.Queue(e, 100);
  p.BeginFrame();
  EXPECT_TRUE(p.GetButtonDown());
  p.BeginFrame();
  EXPECT_TRUE(p.GetButtonUp());
  EXPECT_EQ(p.touchCount(), 0);  // the second press is not applied yet, nor its finger
  p.BeginFrame();
  EXPECT_TRUE(p.GetButtonDown());
  EXPECT_EQ(p.touchCount(), 1);
}

TEST(PointerTest, RefusesNonFinitePositionsAndResetDropsEverything) {
  Pointer p;
  {
    ErrorLines errors;
    p.QueueDown({NAN, 1});
    p.QueueMove({1, INFINITY});
    // Bad positions are turned away while queuing, with one error line each, and so never reach
    // BeginFrame.
    EXPECT_EQ(errors.lines.size(), 2u);
  }
  p.BeginFrame();
  EXPECT_FALSE(p.GetButton());
  p.QueueDown({1, 1});
  p.BeginFrame();
  p.QueueUp({2, 2});
  // The button is held and a release is still queued. Reset clears both, so the next frame shows
  // neither a held button nor a release.
  p.Reset();
  p.BeginFrame();
  EXPECT_FALSE(p.GetButton());
  EXPECT_FALSE(p.GetButtonUp());
  EXPECT_EQ(p.queuedEvents(), 0u);
}

// ---------------------------------------------------------------------------

TEST(PointerScriptTest, ParseErrorsNameTheLineAndTheFault) {
  // line must stand at the very start of the message, while what may appear anywhere in it.
  struct ErrorCase {
    const char* text;
    const char* line;
    const char* what;
  };
  // Line numbers count comments and blank lines too. Numbers must be plain decimals, read whole: a
  // hex form, a doubled sign or an unfinished exponent is refused. 1e40 is a finite double but too
  // large for a float, hence "out of range", while 1e400 does not even fit a double.
  const ErrorCase cases[] = {
      {"0 down 0 0\n0.5 jump 1 1\n", "line 2:", "unknown verb 'jump'"},
      {"# header\n\n0.2 down 0 0\n0.1 move 1 1\n", "line 4:", "earlier than the previous event's (line 3)"},
      {"0 down 0 nan", "line 1:", "y 'nan' is not a finite number"},
      {"0 down inf 0", "line 1:", "x 'inf' is not a finite number"},
      {"0 down 1e40 0", "line 1:", "out of range"},
      {"soon down 0 0", "line 1:", "time 'soon' is not a finite number"},
      {"0 down 1,5 0", "line 1:", "x '1,5'"},
      {"0 down 0x10 0", "line 1:", "x '0x10' is not a finite number"},
      {"0 down +-1 0", "line 1:", "x '+-1' is not a finite number"},
      {"0 down 1e400 0", "line 1:", "x '1e400' is not a finite number"},
      {"0 down 1e 0", "line 1:", "x '1e' is not a finite number"},
      {"-1 down 0 0", "line 1:", "negative"},
      {"0 down 0", "line 1:", "found 3 words"},
      {"0 down 0 0 7", "line 1:", "found 5 words"},
      {"0 down 0 0\n1 down 1 1", "line 2:", "already down"},
      {"\n\n0 up 0 0", "line 3:", "not down"},
      {"0 DOWN 0 0", "line 1:", "unknown verb 'DOWN'"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    std::string error;
    EXPECT_FALSE(PointerScript::Parse(tc.text, &error).has_value());
    // rfind with start 0 can match at position 0 only, which makes it a starts-with test.
    EXPECT_EQ(error.rfind(tc.line, 0), 0u) << error;
    EXPECT_NE(error.find(tc.what), std::string::npos) << error;
  }
  // A null error pointer is allowed and must not be written through.
  EXPECT_FALSE(PointerScript::Parse("0 fly 0 0", nullptr).has_value());  // no error string wanted
}

TEST(PointerScriptTest, ParsesCommentsBlankLinesTabsAndWindowsLineEnds) {
  std::string error;
  auto script = PointerScript::Parse(
      "  # a tap and a drag\r\n\r\n0 down 1 2 # press\r\n\t0.5\tmove  -3.25 +4\r\n1 up 3e0 4\n", &error);
  ASSERT_TRUE(script.has_value()) << error;
  // Refers to the list inside script, which has to stay alive while ev is used.
  const auto& ev = script->events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].verb, PointerScript::Verb::Down);
  EXPECT_EQ(ev[0].world, (Vec2{1, 2}));
  EXPECT_EQ(ev[0].line, 3);
  EXPECT_EQ(ev[1].verb, PointerScript::Verb::Move);
  EXPECT_EQ(ev[1].time, 0.5);
  EXPECT_EQ(ev[1].world, (Vec2{-3.25f, 4}));
  EXPECT_EQ(ev[2].verb, PointerScript::Verb::Up);
  EXPECT_EQ(ev[2].world, (Vec2{3, 4}));
  EXPECT_EQ(script->endTime(), 1.0);
  // A script with no events is valid: Parse returns an empty script here, not a failure.
  EXPECT_TRUE(PointerScript::Parse("# nothing\n\n", &error)->events().empty());
}

// The two offsets differ so that swapped axes show up: world (1, 1) becomes (150, 170).
Vec2 ToScreen(Vec2 w) { return {w.x * 100 + 50, w.y * 100 + 70}; }

struct Seen {
  // -1 means that it has not happened. heldFrames includes the frame of the press but not that of
  // the release.
  int pressedFrame = -1, releasedFrame = -1, heldFrames = 0;
  std::vector<Vec2> positions;
};

// Runs a script frame by frame against a fixed 60 fps clock.
Seen RunScript(PointerScript script, int frames, bool summedClock, double start = 0) {
  Pointer pointer;
  Seen seen;
  const double dt = 1.0 / 60.0;
  double summed = start;
  for (int f = 0; f < frames; ++f) {
    double now = summedClock ? summed : start + f * dt;
    // Fed before BeginFrame so that an event due now takes effect in this frame and not in the
    // next.
    script.Feed(now, pointer, ToScreen);
    pointer.BeginFrame();
    if (pointer.GetButtonDown()) {
      // Relies on the -1 start value: a second press would find the earlier frame number here.
      EXPECT_EQ(seen.pressedFrame, -1) << "pressed twice";
      seen.pressedFrame = f;
    }
    if (pointer.GetButtonUp()) {
      EXPECT_EQ(seen.releasedFrame, -1) << "released twice";
      seen.releasedFrame = f;
    }
    if (pointer.GetButton()) ++seen.heldFrames;
    seen.positions.push_back(pointer.position());
    summed += dt;
  }
  return seen;
}

TEST(PointerScriptTest, FeedingAgainstAFixedClockHitsTheRightFrames) {
  auto script = PointerScript::Parse("0.1 down 0 0\n0.2 move 1 0\n0.3 up 2 0\n", nullptr);
  ASSERT_TRUE(script.has_value());
  // Both ways of keeping the clock (frame * dt, or dt summed frame after frame, which
  // lands a hair under 0.1 at frame 6) must give the same frames.
  for (bool summed : {false, true}) {
    SCOPED_TRACE(summed ? "summed clock" : "multiplied clock");
    // RunScript takes its script by value, so the second round starts from the first event again
    // without a Rewind.
    Seen seen = RunScript(*script, 30, summed);
    // At 60 frames a second, 0.1 s is frame 6, 0.2 s frame 12 and 0.3 s frame 18. The button is
    // held in frames 6 to 17, which makes 12.
    EXPECT_EQ(seen.pressedFrame, 6);
    EXPECT_EQ(seen.releasedFrame, 18);
    EXPECT_EQ(seen.heldFrames, 12);
    EXPECT_EQ(seen.positions[6], (Vec2{50, 70}));
    EXPECT_EQ(seen.positions[11], (Vec2{50, 70}));
    EXPECT_EQ(seen.positions[12], (Vec2{150, 70}));
    EXPECT_EQ(seen.positions[18], (Vec2{250, 70}));
  }
}

TEST(PointerScriptTest, SameTimeDownAndUpIsStillAPressAndARelease) {
  auto script = PointerScript::Parse("0 down 1 1\n0 up 1 1\n", nullptr);
  ASSERT_TRUE(script.has_value());
  Seen seen = RunScript(*script, 4, false);
  EXPECT_EQ(seen.pressedFrame, 0);
  // Both events are fed in frame 0, but Pointer holds the release back until frame 1.
  EXPECT_EQ(seen.releasedFrame, 1);
  EXPECT_EQ(seen.heldFrames, 1);
  EXPECT_EQ(seen.positions[1], (Vec2{150, 170}));
}

TEST(PointerScriptTest, FeedQueuesEachEventOnce) {
  auto script = PointerScript::Parse("0 down 0 0\n0.5 up 0 0\n", nullptr);
  ASSERT_TRUE(script.has_value());
  Pointer p;
  script->Feed(0.0, p, ToScreen);
  script->Feed(0.0, p, ToScreen);
  // BeginFrame is not called in this test, so the queue keeps growing and shows what each Feed
  // added. The second call at 0.0 added nothing.
  EXPECT_EQ(p.queuedEvents(), 1u);
  EXPECT_FALSE(script->finished());
  // A late call catches up with everything that is due, here the release at 0.5.
  script->Feed(10.0, p, ToScreen);
  EXPECT_EQ(p.queuedEvents(), 2u);
  EXPECT_TRUE(script->finished());
  script->Rewind();
  EXPECT_FALSE(script->finished());
}

TEST(PointerScriptTest, StrokeIsDownOneMovePerFrameThenUp) {
  std::vector<Vec2> pts{{0, 0}, {0.5f, 0}, {1, 0.25f}};
  PointerScript stroke = PointerScript::FromStroke(pts, 2.0, 1.0 / 60.0);
  // Three points give a down, two moves and an up. The up comes one frame after the last move, so
  // the stroke ends 3 frames after its start at 2.0.
  ASSERT_EQ(stroke.events().size(), 4u);
  EXPECT_EQ(stroke.events().back().verb, PointerScript::Verb::Up);
  EXPECT_DOUBLE_EQ(stroke.endTime(), 2.0 + 3.0 / 60.0);
  Seen seen = RunScript(stroke, 6, false, 2.0);
  EXPECT_EQ(seen.pressedFrame, 0);
  EXPECT_EQ(seen.releasedFrame, 3);
  EXPECT_EQ(seen.heldFrames, 3);
  EXPECT_EQ(seen.positions[0], ToScreen(pts[0]));
  EXPECT_EQ(seen.positions[1], ToScreen(pts[1]));
  EXPECT_EQ(seen.positions[2], ToScreen(pts[2]));
  // The release repeats the last point, so the line does not move when the finger lifts.
  EXPECT_EQ(seen.positions[3], ToScreen(pts[2]));

  // A single point is a tap.
  Seen tap = RunScript(PointerScript::FromStroke({{1, 1}}, 0, 1.0 / 60.0), 3, false);
  EXPECT_EQ(tap.pressedFrame, 0);
  EXPECT_EQ(tap.releasedFrame, 1);
}

TEST(PointerScriptTest, BadStrokesGiveAnEmptyScriptAndAnErrorLine) {
  EXPECT_TRUE(PointerScript::FromStroke({}, 0, 1.0 / 60).events().empty());
  // Created after the empty stroke has been tried, so the three lines counted come from the zero
  // frame time, the NaN frame time and the NaN point.
  ErrorLines errors;
  EXPECT_TRUE(PointerScript::FromStroke({{0, 0}, {1, 1}}, 0, 0).events().empty());
  EXPECT_TRUE(PointerScript::FromStroke({{0, 0}, {1, 1}}, 0, NAN).events().empty());
  EXPECT_TRUE(PointerScript::FromStroke({{0, 0}, {NAN, 1}}, 0, 1.0 / 60).events().empty());
  EXPECT_EQ(errors.lines.size(), 3u);
}

TEST(PointerScriptTest, LoadReadsAFileAndNamesItInErrors) {
  // The process id keeps test runs that go on at the same time from sharing one file.
  auto path = std::filesystem::temp_directory_path() /
              ("lumiwen_script_" + std::to_string(::getpid()) + ".txt");
  {
    // The inner scope closes the stream, so the text is on disk before Load opens the file.
    std::ofstream out(path);
    out << "0 down 0 0\n0.25 up 1 1\n";
  }
  std::string error;
  auto script = PointerScript::Load(path.string(), &error);
  ASSERT_TRUE(script.has_value()) << error;
  EXPECT_EQ(script->events().size(), 2u);
  {
    // Opening the file again empties it, so the bad script replaces the good one.
    std::ofstream out(path);
    out << "0 down 0 0\n0.25 hop 1 1\n";
  }
  EXPECT_FALSE(PointerScript::Load(path.string(), &error).has_value());
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  EXPECT_NE(error.find("line 2:"), std::string::npos) << error;
  std::filesystem::remove(path);
  // A file that cannot be opened fails in the same way as one that cannot be parsed, and its path
  // is in the message too.
  EXPECT_FALSE(PointerScript::Load(path.string(), &error).has_value());
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
}

}  // namespace
}  // namespace lw
