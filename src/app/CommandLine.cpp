/*
 * Turns the command line into AppOptions in two passes. CLI11 parses first, with Describe binding
 * each option to a field of AppOptions, or to a text in Raw where the value needs a conversion of
 * its own. ParseCommandLine then converts the Raw texts and returns either the finished options or
 * one error message. The validators run inside the first pass, so a bad number ends it as a parse
 * error. CommandLineHelp goes through the same Describe, which keeps the help text and the
 * accepted options in step.
 */
#include "app/CommandLine.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "foundations/SectionSettings.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {
namespace {

// Quotes inside the text are not escaped, so the result suits messages only.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Decimal digits only: CLI11 itself would read "010" as octal and "1e10" not at all.
std::optional<uint64_t> ParseWhole(const std::string& s, uint64_t min, uint64_t max) {
  // Signs, blanks and hex are refused here, while leading zeros pass: "007" gives 7.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reports overflow through ec, so 18446744073709551616 is refused instead of wrapping
  // to 0.
  if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) return std::nullopt;
  return v;
}

std::string WholeRange(uint64_t min, uint64_t max) {
  return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

// Checks and rewrites the text as plain decimal for CLI11's own conversion.
CLI::Validator WholeNumber(uint64_t min, uint64_t max) {
  // For CLI11 an empty return means the text is accepted, and anything else is the error message.
  // The rewrite of s reaches the conversion only when the validator is attached with transform();
  // check() would work on a copy.
  return CLI::Validator(
      [min, max](std::string& s) -> std::string {
        auto v = ParseWhole(s, min, max);
        if (!v) return "expects " + WholeRange(min, max) + ", got " + Quoted(s);
        // "010" becomes "10" here, so it is read as ten.
        s = std::to_string(*v);
        return {};
      },
      "");
}
CLI::Validator WholeNumber(uint64_t max) { return WholeNumber(0, max); }

std::optional<double> ParseNumber(const std::string& s, double min, double max) {
  // The character filter keeps out forms strtod would accept: "inf", "nan", "0x10" and leading
  // blanks.
  if (s.empty() || s.find_first_not_of("0123456789.eE+-") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The end test refuses leftovers such as "1e" or "1-2", which pass the filter; "1e999" overflows
  // to infinity and fails isfinite.
  if (end != s.c_str() + s.size() || !std::isfinite(v) || v < min || v > max) return std::nullopt;
  return v;
}

// Leaves the text as it is, so check() is enough; CLI11 does the conversion from the same text.
CLI::Validator Number(double min, double max) {
  return CLI::Validator(
      [min, max](std::string& s) -> std::string {
        if (ParseNumber(s, min, max)) return {};
        std::ostringstream range;
        range << "expects a number from " << min << " to " << max << ", got " << Quoted(s);
        return range.str();
      },
      "");
}

// The lambda keeps the pointer, not a copy of the text, so pass a string literal or something else
// that outlives the validator.
CLI::Validator NonEmpty(const char* what) {
  return CLI::Validator(
      [what](std::string& s) -> std::string { return s.empty() ? std::string("expects ") + what + ", got an empty text" : ""; },
      "");
}

// "x,y x,y ...": world points, each coordinate within the level data's bounds.
std::optional<std::vector<Vec2>> ParseStroke(const std::string& text, std::string& error) {
  const FieldRange range = FieldRange::Coordinate();
  std::vector<Vec2> pts;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) {
    // Points are split at blanks, so "1, 2" fails: its first piece "1," has an empty y. "1,2,3"
    // fails too, since everything after the first comma is y.
    const size_t comma = pair.find(',');
    std::optional<double> x, y;
    if (comma != std::string::npos) {
      x = ParseNumber(pair.substr(0, comma), range.min, range.max);
      y = ParseNumber(pair.substr(comma + 1), range.min, range.max);
    }
    if (!x || !y) {
      error = "bad point " + Quoted(pair) + ": expected x,y with numbers " + range.Describe();
      return std::nullopt;
    }
    pts.push_back({static_cast<float>(*x), static_cast<float>(*y)});
  }
  // A text of blanks alone never enters the loop and is caught here.
  if (pts.empty()) {
    error = "expects points \"x,y x,y ...\", got " + (text.empty() ? std::string("an empty text") : Quoted(text));
    return std::nullopt;
  }
  return pts;
}

// Texts read before their own checks.
struct Raw {
  std::string stroke;
  // Shared by verify-levels and bench, which cannot both be given.
  std::vector<std::string> levels;
  std::string screen;
};

// The options hold references into o and raw, so both must outlive the parse.
void Describe(CLI::App& app, AppOptions& o, Raw& raw) {
  const int total = SectionSettings::TotalLevel();
  app.description("Lumiwen: a one-stroke physics puzzle game. Without a command it plays, in a window or --headless.");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.add_flag("--version", o.version, "print the version and exit");
  // Options of the program may also follow the command: `lumiwen validate --assets DIR`.
  app.fallthrough();
  // No command at all is valid and means play.
  app.require_subcommand(0, 1);

  app.add_flag("--headless", o.headless, "run the game scene without window or sound");
  app.add_option("--data-dir", o.dataDir, "folder of the saved progress and the log")->type_name("DIR")->check(NonEmpty("a folder"));
  app.add_option("--assets", o.assetsDir, "folder of the game data (default: $LUMIWEN_ASSETS, else share/games/lumiwen under the install prefix)")->type_name("DIR")->check(NonEmpty("a folder"));
  app.add_option("--seed", o.seed, "seed of the random numbers (default 1)")
      ->type_name("N")
      ->transform(WholeNumber(std::numeric_limits<uint64_t>::max()));
  auto* seconds = app.add_option("--seconds", o.seconds, "game seconds to run (0 to 86400)")
                      ->type_name("S")
                      ->check(Number(0, kMaxRunSeconds));
  // The limits in the help are typed out, so a change to kMaxRunSeconds or kMaxRunFrames needs the
  // text changed too. 5184000 frames are 86400 seconds at 60 a second.
  auto* frames = app.add_option("--frames", o.frames, "frames to run (0 to 5184000)")
                     ->type_name("N")
                     ->transform(WholeNumber(static_cast<uint64_t>(kMaxRunFrames)));
  // Works in both directions: giving the two together is a parse error in either order.
  seconds->excludes(frames);
  app.add_option("--script", o.scriptFile, "timed pointer events (docs/pointer-script.md)")
      ->type_name("FILE")
      ->check(NonEmpty("a file"));
  app.add_option("--events", o.eventsFile, "write events as JSON lines")->type_name("FILE")->check(NonEmpty("a file"));
  app.add_option("--level", o.level, "load level N at start (1 to " + std::to_string(total) + "; 0: where the progress is)")
      ->type_name("N")
      ->transform(WholeNumber(static_cast<uint64_t>(total)));
  app.add_option("--progress", o.progress,
                 "store N as the furthest and the current level, no first launch any more, then start as usual "
                 "(values past the last level show the game's repair)")
      ->type_name("N")
      ->transform(WholeNumber(1000));
  // Has no validator; ParseStroke reports an empty or malformed text after the parse.
  app.add_option("--stroke", raw.stroke, "headless: draw this stroke in the level, one point a frame")
      ->type_name("\"x,y ...\"");
  // Declared ahead of --screenshot, which needs the pointer. The dependency runs one way: --at
  // alone is accepted.
  auto* at = app.add_option("--at", o.screenshotAt, "when to take the screenshot (0 to 86400)")
                 ->type_name("SECONDS")
                 ->check(Number(0, kMaxRunSeconds));
  app.add_option("--screenshot", o.screenshot, "headless: save a PNG of the frame at --at SECONDS")
      ->type_name("FILE")
      ->check(NonEmpty("a file"))
      ->needs(at);

  app.add_option("--screen", raw.screen,
                 "size of the window, or of the headless frame, in pixels (default 540x960; each side " +
                     std::to_string(kMinScreenSide) + " to " + std::to_string(kMaxScreenSide) + ")")
      ->type_name("WxH");

  auto* validate = app.add_subcommand(
      "validate", "[PATH...]  check templates and skeletons (default: all of the game data); a folder outside "
                  "the game data is checked as a data folder of its own");
  validate->add_option("PATH", o.paths, "template or skeleton files, or folders");
  auto* verify = app.add_subcommand("verify-levels", "[--jobs N] [N...]  play each level as a player meets it: its "
                                                     "reference stroke, the strokes that must not win and random "
                                                     "strokes (default: every level)");
  verify->add_option("N", raw.levels, "level numbers");
  verify->add_option("--jobs", o.jobs, "processes to share the levels among (1 to " + std::to_string(kMaxVerifyJobs) +
                                           ", default 1)")
      ->type_name("N")
      ->transform(WholeNumber(1, static_cast<uint64_t>(kMaxVerifyJobs)));
  auto* bench = app.add_subcommand("bench", "[--runs N] [N...]  time each level's frame against its physics step, "
                                            "and its drawing (in a window too when $DISPLAY is set; default: every "
                                            "level)");
  bench->add_option("N", raw.levels, "level numbers");
  bench->add_option("--runs", o.runs, "plays of each level, the first one drawn (1 to " +
                                          std::to_string(kMaxBenchRuns) + ", default 3)")
      ->type_name("N")
      ->transform(WholeNumber(1, static_cast<uint64_t>(kMaxBenchRuns)));
  app.add_subcommand("schema", "print the JSON Schema of template files");
  // --data-dir belongs to the program and may still follow this command because of fallthrough().
  app.add_subcommand("store-check", "open the saved progress (--data-dir) and print it as JSON");
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine result;
  AppOptions o;
  Raw raw;
  CLI::App app("", "lumiwen");
  Describe(app, o, raw);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler must stay first. The Raw texts are not
    // looked at, so --help works beside a malformed --screen.
    o.help = true;
    result.options = o;
    return result;
  } catch (const CLI::ParseError& e) {
    result.error = e.what();
    return result;
  } catch (const std::exception& e) {  // nothing known throws here; a fuzzer must not find out otherwise
    result.error = std::string("unreadable command line: ") + e.what();
    return result;
  }
  if (!app.get_subcommands().empty()) o.command = app.get_subcommands().front()->get_name();
  // Asks whether the option was given, not whether its text is empty, so an empty value is an
  // error instead of the default size.
  if (app.count("--screen") > 0) {
    const auto x = raw.screen.find('x');
    const auto lo = static_cast<uint64_t>(kMinScreenSide), hi = static_cast<uint64_t>(kMaxScreenSide);
    // Without the npos test a lone "540" would pass as 540x540, since npos + 1 wraps to 0 and both
    // substrings would be the whole text.
    auto w = x == std::string::npos ? std::nullopt : ParseWhole(raw.screen.substr(0, x), lo, hi);
    auto h = x == std::string::npos ? std::nullopt : ParseWhole(raw.screen.substr(x + 1), lo, hi);
    if (!w || !h) {
      result.error = "--screen: expects WIDTHxHEIGHT in pixels, each side " + WholeRange(lo, hi) + ", got " +
                     Quoted(raw.screen);
      return result;
    }
    o.screenWidth = static_cast<int>(*w);
    o.screenHeight = static_cast<int>(*h);
  }
  if (app.count("--stroke") > 0) {
    std::string why;
    auto pts = ParseStroke(raw.stroke, why);
    if (!pts) {
      result.error = "--stroke: " + why;
      return result;
    }
    o.stroke = std::move(*pts);
  }
  const uint64_t total = static_cast<uint64_t>(SectionSettings::TotalLevel());
  for (const auto& text : raw.levels) {
    // Starts at 1, unlike --level, where 0 has a meaning. Order and duplicates are kept.
    auto n = ParseWhole(text, 1, total);
    if (!n) {
      result.error = o.command + ": expects level numbers, each " + WholeRange(1, total) + ", got " + Quoted(text);
      return result;
    }
    o.levels.push_back(static_cast<int>(*n));
  }
  result.options = std::move(o);
  return result;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  // The first entry stands for the program name, which CLI11 skips. The pointers borrow from args,
  // which outlives the call.
  std::vector<const char*> argv{"lumiwen"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

std::string CommandLineHelp() {
  // Nothing is parsed into these two; Describe only needs something to bind to.
  AppOptions o;
  Raw raw;
  CLI::App app("", "lumiwen");
  Describe(app, o, raw);
  return app.help();
}

}  // namespace lw
