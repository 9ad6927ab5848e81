/*
 * Helpers for tests that judge an editor by its terminal: rows are read as text or with colour
 * markers, terminal modes compared, and raw output bytes checked. The two row assertions share one
 * polling routine and differ only in the reader they pass to it. ThroughWine decides, from whether
 * a launcher is set, where colours and bytes are adjusted before a comparison. AsNobody may change
 * the launcher setting, so it has to run before the session it prepares is started.
 */
#include "editor_screen.h"

#include "scratch_dir.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <vector>

// Swaps bits 0 and 2, red and blue, and keeps the bright bit: 1 becomes 4 and 9 becomes 12. Values
// outside 0 to 15, such as -1, come back unchanged.
int PcColour(int paletteIndex) {
  static const int kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (paletteIndex < 0 || paletteIndex > 15) return paletteIndex;
  return kSwap[paletteIndex & 7] + (paletteIndex & 8);
}

std::string ColouredRow(const TermSession& session, int row) {
  const std::string text = session.Row(row);
  std::string result;
  std::string shown;  // the cells taken so far, to stop at the trimmed length
  // Neither -1 nor a palette index, so the first cell gets its marker.
  int current = -100;
  for (int col = 0; col < session.Cols() && shown.size() < text.size(); ++col) {
    const std::string cell = session.CellText(row, col);
    if (cell.empty()) continue;  // right half of a wide glyph
    int colour = PcColour(session.Fg(row, col));
    if (colour == -1 && ThroughWine()) colour = kLightGrey;
    if (colour != current) {
      result += "{" + std::to_string(colour) + "}";
      current = colour;
    }
    result += cell;
    shown += cell;
  }
  return result;
}

namespace {

// Polls until the row matches; after a timeout the message reads the row afresh, so it shows the
// screen as it is then.
testing::AssertionResult RowReads(TermSession& session, int row, const std::string& expected, int timeoutMs,
                                  std::string (*read)(const TermSession&, int)) {
  if (session.WaitFor([&] { return read(session, row) == expected; }, timeoutMs)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "row " << row << " reads \"" << read(session, row) << "\", expected \""
                                     << expected << "\"; screen:\n" << session.ScreenText();
}

std::string PlainRow(const TermSession& session, int row) { return session.Row(row); }

}  // namespace

testing::AssertionResult ShowsRow(TermSession& session, int row, const std::string& text, int timeoutMs) {
  return RowReads(session, row, text, timeoutMs, PlainRow);
}

testing::AssertionResult ShowsColouredRow(TermSession& session, int row, const std::string& coloured, int timeoutMs) {
  return RowReads(session, row, coloured, timeoutMs, ColouredRow);
}

bool TakesKeysRaw(const TermSession& session) { return (session.SlaveTermios().c_lflag & (ECHO | ICANON)) == 0; }

// Empty when the flags and control characters all agree; line speeds are not compared.
std::string TermiosDifference(const termios& expected, const termios& actual) {
  std::string diff;
  auto flag = [&](const char* name, tcflag_t e, tcflag_t a) {
    if (e == a) return;
    char line[96];
    std::snprintf(line, sizeof line, "%s %#lo, expected %#lo; ", name, static_cast<unsigned long>(a),
                  static_cast<unsigned long>(e));
    diff += line;
  };
  flag("c_iflag", expected.c_iflag, actual.c_iflag);
  flag("c_oflag", expected.c_oflag, actual.c_oflag);
  flag("c_cflag", expected.c_cflag, actual.c_cflag);
  flag("c_lflag", expected.c_lflag, actual.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (expected.c_cc[i] != actual.c_cc[i])
      diff += "c_cc[" + std::to_string(i) + "] " + std::to_string(actual.c_cc[i]) + ", expected " +
              std::to_string(expected.c_cc[i]) + "; ";
  }
  return diff;
}

bool ForegroundIsDefaultAtEnd(const std::string& output) {
  bool coloured = false;
  for (size_t i = 0; i + 1 < output.size(); ++i) {
    if (output[i] != '\x1b' || output[i + 1] != '[') continue;
    size_t end = i + 2;
    while (end < output.size() && output[end] >= 0x30 && output[end] <= 0x3F) ++end;
    // A sequence cut off by the end of the output changes nothing.
    if (end >= output.size()) break;
    if (output[end] != 'm') continue;
    // Parameters of one SGR, empty ones as 0.
    std::vector<int> params{0};
    // "1;31" gives 1 and 31, while an empty list stays a single 0, which resets the colour.
    for (size_t k = i + 2; k < end; ++k) {
      if (output[k] == ';' || output[k] == ':') params.push_back(0);
      else if (output[k] >= '0' && output[k] <= '9') params.back() = params.back() * 10 + (output[k] - '0');
    }
    for (size_t k = 0; k < params.size(); ++k) {
      const int p = params[k];
      if (p == 0 || p == 39) {
        coloured = false;
      } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
        coloured = true;
      } else if (p == 38) {
        coloured = true;
        // In 38;5;0 the last 0 is a palette index and must not count as a reset.
        k = params.size();  // the rest are the colour's own numbers
      }
    }
    i = end;
  }
  return !coloured;
}

bool ThroughWine() { return !TermSession::Launcher().empty(); }

SessionOptions AsNobody(SessionOptions options) {
  options.asNobody = true;
  if (!RunningAsRoot()) return options;
  options.program = CopyForEveryUser(options.program);
  // Changes the environment of the whole test process, so it outlasts this call.
  if (ThroughWine()) setenv("E2E_LAUNCHER", CopyForEveryUser(TermSession::Launcher()).c_str(), 1);
  return options;
}

std::string OnWire(const std::string& bytes) {
  if (!ThroughWine()) return bytes;
  std::string wire;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = i + 2;
      while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F) ++end;
      if (end < bytes.size() && bytes[end] == 'm') {  // a colour: a console attribute there
        i = end;
        continue;
      }
    }
    // "\n" becomes "\r\n" and "\r\n" becomes "\r\r\n"; a line feed with two carriage returns
    // before it stays as it is.
    if (bytes[i] == '\n' && (i < 2 || bytes[i - 1] != '\r' || bytes[i - 2] != '\r')) wire += '\r';
    wire += bytes[i];
  }
  return wire;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  // Unsigned, so that byte 0x82 prints as \x82 and not as a sign-extended negative number.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}
