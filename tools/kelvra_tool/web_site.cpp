/*
 * Finds the built web page and fits a show into it, either as an index.html with the show's label
 * or as one HTML file with everything inline. read_web_page supplies the complete set of files
 * that site_index and single_file_page then index by name. The single file starts from
 * site_index's result, swaps each outside reference for the file's contents, and adds the show as
 * base64 inside a JSON block. The edits look for exact text in index.html, so a page whose markup
 * has changed is refused with a reason. Nothing here writes to disk.
 */
#include "kelvra_tool/web_site.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "files/whole_file.h"

namespace kelvra_tool {

namespace {

// No file of the page is near this.
constexpr size_t kMostPageFileBytes = size_t{64} << 20;

// Where the page's index.html names the files that a single file holds
// inline, and what a single file says instead.
constexpr const char* kStyleLink = "<link rel=\"stylesheet\" href=\"kelvra.css\">";
// This and the next line must match index.html character for character, including the order of
// attributes.
constexpr const char* kModuleScript = "<script src=\"kelvra.js\"></script>";
constexpr const char* kPageScript = "<script type=\"module\" src=\"page.js\"></script>";
// This and the next one end just after the opening quote, so replace_value starts at the value
// itself.
constexpr const char* kPolicyStart = "http-equiv=\"Content-Security-Policy\" content=\"";
constexpr const char* kLabelStart = "<meta name=\"kelvra-show\" content=\"";
// A file from a disk fetches nothing: its scripts and styles are its own,
// its helpers and sound worklet data addresses made from itself.
constexpr const char* kSingleFilePolicy =
    "default-src 'none'; script-src 'unsafe-inline' 'wasm-unsafe-eval' data:; style-src 'unsafe-inline'; "
    "img-src blob: data:; connect-src 'none'; base-uri 'none'; form-action 'none'";

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The text must occur exactly once. With none or with two, nothing is changed and the answer is
// false, as it would be unclear which one the page loads.
bool replace_once(std::string& text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at == std::string::npos || text.find(what, at + 1) != std::string::npos) return false;
  text.replace(at, what.size(), with);
  return true;
}

// Replaces the attribute value that follows `start` up to its quote.
bool replace_value(std::string& text, const std::string& start, const std::string& value) {
  const size_t at = text.find(start);
  if (at == std::string::npos) return false;
  const size_t from = at + start.size();
  // The value ends at the next double quote, so a new value must hold none: labels come through
  // html_escaped, and the policy uses single quotes.
  const size_t end = text.find('"', from);
  if (end == std::string::npos) return false;
  text.replace(from, end - from, value);
  return true;
}

// Works in one pass over the input, so the & of an entity it has just written is not escaped
// again: A & "B" becomes A &amp; &quot;B&quot;.
std::string html_escaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A script's text inside <script>: nothing in it may end the element early
// or open the comment states of the HTML parser. Both stay the same text
// for JavaScript wherever they can occur (strings, regular expressions,
// comments).
std::string script_text(std::string s) {
  // HTML tag names ignore case, so the search runs on a lowered copy. It has the same length, so
  // positions found in it hold for s, and the output keeps the original spelling.
  std::string lower = s;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string out;
  size_t from = 0;
  for (size_t at = 0;; at += 1) {
    const size_t end_tag = lower.find("</script", at);
    const size_t comment = lower.find("<!--", at);
    // npos is the largest size_t, so min picks the nearer match, and gives npos only when neither
    // is left.
    at = std::min(end_tag, comment);
    if (at == std::string::npos) break;
    // For a</script>b the match is at 1: "a" and "<\/" are appended, from becomes 3, and the rest
    // "script>b" follows, giving a<\/script>b.
    out.append(s, from, at - from).append(at == end_tag ? "<\\/" : "<\\!");
    from = at + 2;  // past "</" or "<!"
  }
  return out.append(s, from, std::string::npos);
}

// A JSON string: the show's name may hold anything.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

// The places in order of preference: share beside the program, then share beside the program's
// folder. For /opt/k/bin the second is /opt/k/share/kelvra/web, with the ".." folded away.
std::vector<std::filesystem::path> web_page_places(const std::filesystem::path& program_dir) {
  return {program_dir / "share" / "kelvra" / "web",
          (program_dir / ".." / "share" / "kelvra" / "web").lexically_normal()};
}

// The first place that holds every file wins. Each place starts with an empty page, so files from
// two builds are not mixed.
std::optional<FileBytes> read_web_page(const std::vector<std::filesystem::path>& places, std::string& why) {
  std::string looked;
  for (const auto& place : places) {
    FileBytes page;
    std::string error;
    for (const std::string& name : kWebPageFiles) {
      auto bytes = files::read_whole(place / name, kMostPageFileBytes, error);
      if (!bytes) break;
      page[name] = std::move(*bytes);
    }
    // A file that could not be read ended the loop early and left the page short. Its own error is
    // dropped; the final message lists the folders instead.
    if (page.size() == kWebPageFiles.size()) return page;
    looked += (looked.empty() ? "" : ", ") + place.string();
  }
  why = "the web page was not built with this kelvra-tool (its build found no emscripten: run "
        "scripts/setup.sh --web and build again); looked in " + looked;
  return std::nullopt;
}

std::string base64(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact final length, as each started group of three bytes gives four characters: 4 bytes
  // give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Adding to i instead of subtracting from size() keeps inputs shorter than three bytes from
  // wrapping around.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  // One byte is left over: for 0x4D, v >> 18 is 19 and the next six bits are 16, so it ends in
  // "TQ==". Two left over give three characters and one '='.
  if (i + 1 == bytes.size()) {
    const uint32_t v = bytes[i] << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

std::optional<std::string> site_index(const FileBytes& page, const std::string& show_label, std::string& why) {
  // at() throws if the name is absent, so callers pass a page from read_web_page, which returns
  // complete ones.
  std::string html = text_of(page.at("index.html"));
  if (!replace_value(html, kLabelStart, html_escaped(show_label))) {
    why = "the built index.html names no show (it is not the page this kelvra-tool knows)";
    return std::nullopt;
  }
  return html;
}

std::optional<std::string> single_file_page(const FileBytes& page, const FileBytes& show,
                                            const std::string& show_label, std::string& why) {
  auto html = site_index(page, show_label, why);
  if (!html) return std::nullopt;
  std::string embedded = "{\"label\":" + json_string(show_label) + ",\"assets\":{";
  bool first = true;
  // These are the files the page would otherwise fetch, which the single file's policy forbids.
  // Base64 has no quote, backslash or '<', so the data goes between quotes as it is.
  for (const char* name : {"sources.js", "sound-worklet.js", "kelvra.wasm"}) {
    embedded += std::string(first ? "" : ",") + json_string(name) + ":\"" + base64(page.at(name)) + "\"";
    first = false;
  }
  embedded += "},\"show\":{";
  first = true;
  for (const auto& [name, bytes] : show) {
    embedded += std::string(first ? "" : ",") + json_string(name) + ":\"" + base64(bytes) + "\"";
    first = false;
  }
  embedded += "}}";
  // The chain stops at the first edit that fails, and the half-edited text is then dropped. The
  // scripts must go through script_text before they are pasted: it breaks up each "</script", so a
  // pasted script cannot hold a second copy of a tag that a later replace_once has to find exactly
  // once.
  const bool known =
      replace_value(*html, kPolicyStart, kSingleFilePolicy) &&
      replace_once(*html, kStyleLink, "<style>\n" + text_of(page.at("kelvra.css")) + "</style>") &&
      replace_once(*html, kModuleScript, "<script>\n" + script_text(text_of(page.at("kelvra.js"))) + "\n</script>") &&
      replace_once(*html, kPageScript,
                   "<script type=\"application/json\" id=\"kelvra-embedded\">" + embedded + "</script>\n"
                   "<script type=\"module\">\n" + script_text(text_of(page.at("page.js"))) + "\n</script>");
  if (!known) {
    why = "the built index.html is not the page this kelvra-tool knows (its styles, scripts or policy moved)";
    return std::nullopt;
  }
  return html;
}

}  // namespace kelvra_tool
