#include "json_form.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <istream>
#include <vector>

#include "glyph_text.h"
#include "json_text.h"
#include "little_endian.h"
#include "riddle_record.h"

using Json = nlohmann::ordered_json;

namespace {

// ------------------------------------------------------------------ export

// The bytes from `start` up to the last that is not zero, before `end`.
std::string NonZeroHex(const uint8_t* start, const uint8_t* end) {
    while (end > start && end[-1] == 0) --end;
    return HexOf(start, size_t(end - start));
}

Json RecordJson(const KindLayout& layout, const uint8_t* slot) {
    Json record = Json::object();
    Json behind = Json::object();
    Json lengths = Json::object();
    int lines = 0;  // riddle lines up to the last that holds text
    for (const TextField& field : layout.texts)
        if (field.line >= 0 && ShownTextLength(slot, field) > 0) lines = field.line + 1;
    for (const TextField& field : layout.texts) {
        const int shown = ShownTextLength(slot, field);
        const uint8_t* text = slot + field.offset + 1;
        const std::string glyphs = GlyphsOf(text, size_t(shown), true);
        if (field.line < 0) {
            record[field.name] = glyphs;
        } else {
            if (field.line == 0) record[field.name] = Json::array();
            if (field.line < lines) record[field.name].push_back(glyphs);
        }
        const std::string rest = NonZeroHex(text + shown, text + field.capacity);
        if (!rest.empty()) behind[FieldKey(field)] = rest;
        if (slot[field.offset] > field.capacity) lengths[FieldKey(field)] = slot[field.offset];
    }
    for (const NumberField& field : layout.numbers) {
        LittleEndian32 number;
        std::memcpy(number.bytes, slot + field.offset, 4);
        record[field.name] = GetInt32(number);
    }
    if (!behind.empty()) record["behind"] = behind;
    if (!lengths.empty()) record["length"] = lengths;
    return record;
}

// A value dumped with two-space indents, set in `depth` levels deeper.
std::string Indented(const Json& value, int depth) {
    const std::string dumped = value.dump(2);
    const std::string margin(size_t(depth) * 2, ' ');
    std::string text = margin;
    for (char c : dumped) {
        text += c;
        if (c == '\n') text += margin;  // strings never hold a raw line end
    }
    return text;
}

// ------------------------------------------------------------------ import

// The SAX reader of the JSON form. It knows at every point which value may
// come, refuses anything else at once (so nothing nests deeper than the form:
// four levels), refuses a key given twice, and hands on each record once it
// is whole.
struct FormReader {
    enum Frame { kTopFrame, kRecordsFrame, kRecordFrame, kLinesFrame, kBehindFrame, kLengthFrame };
    struct Level {
        Frame frame = kTopFrame;
        uint32_t seen = 0;  // the keys given so far, by their number
        std::string key;
        int keyNumber = -1;
        size_t index = 0;  // of the next element of an array
    };

    DataKind& kind;
    const FileSink& sink;
    std::string& error;
    std::vector<Level> levels;
    bool sinkFailed = false;

    size_t records = 0;
    std::string slot0, trailing;
    bool slot0Given = false;

    // The record being read.
    std::vector<uint8_t> slot;
    std::vector<std::string> behind;  // per text field, hex decoded
    std::vector<int> lengths;          // per text field, -1 when not given

    FormReader(DataKind& k, const FileSink& s, std::string& e) : kind(k), sink(s), error(e) {}

    bool Fail(const std::string& place, const std::string& message) {
        if (error.empty()) error = place + ": " + message;
        return false;
    }

    std::string RecordPlace() const { return "records[" + std::to_string(records) + "]"; }

    // The place of the value that comes next.
    std::string Place() const {
        if (levels.empty()) return "the top level";
        const Level& level = levels.back();
        switch (level.frame) {
            case kTopFrame: return level.key;
            case kRecordsFrame: return "records[" + std::to_string(level.index) + "]";
            case kRecordFrame: return RecordPlace() + "." + level.key;
            case kLinesFrame: return RecordPlace() + ".lines[" + std::to_string(level.index) + "]";
            case kBehindFrame: return RecordPlace() + ".behind." + level.key;
            case kLengthFrame: return RecordPlace() + ".length." + level.key;
        }
        return "";
    }

    const KindLayout& Layout() const { return LayoutOf(kind); }

    void Push(Frame frame) {
        Level level;
        level.frame = frame;
        levels.push_back(level);
    }

    // Whether a number may come at the place now.
    bool NumberHere() const {
        if (levels.empty()) return false;
        const Level& level = levels.back();
        if (level.frame == kLengthFrame) return true;
        if (level.frame != kRecordFrame) return false;
        for (const NumberField& field : Layout().numbers)
            if (level.key == field.name) return true;
        return false;
    }

    // What may come at the place now: "a string", "an object", ...
    std::string Needed() const {
        if (levels.empty()) return "an object";
        const Level& level = levels.back();
        switch (level.frame) {
            case kTopFrame:
                if (level.key == "records") return "an array";
                if (level.key == "kind") return "a string";
                return "a hex string";
            case kRecordsFrame: return "an object";
            case kRecordFrame:
                if (level.key == "lines") return "an array of strings";
                if (level.key == "behind" || level.key == "length") return "an object";
                return NumberHere() ? "a number" : "a string";
            case kLinesFrame: return "a string";
            case kBehindFrame: return "a hex string";
            case kLengthFrame: return "a number";
        }
        return "";
    }

    bool Unexpected(const char* given) { return Fail(Place(), Needed() + " is needed, not " + given); }

    // The range a whole number at the place must lie in.
    void RangeHere(int64_t& low, int64_t& high) const {
        low = std::numeric_limits<int32_t>::min();
        high = std::numeric_limits<int32_t>::max();
        if (!levels.empty() && levels.back().frame == kLengthFrame) {
            low = Layout().texts[size_t(levels.back().keyNumber)].capacity + 1;
            high = 255;
        }
    }

    std::string RangeText() const {
        int64_t low, high;
        RangeHere(low, high);
        const std::string range = std::to_string(low) + " to " + std::to_string(high);
        if (levels.back().frame == kLengthFrame) return range + " (a length up to the capacity comes from the text)";
        return "32 bits (" + range + ")";
    }

    // A key of the open object: known here, and not given before.
    bool TakeKey(Level& level, const std::vector<std::string>& known, const std::string& place,
                 const std::string& unknownMessage, const std::string& key) {
        for (size_t i = 0; i < known.size(); ++i) {
            if (known[i] != key) continue;
            if (level.seen & (uint32_t(1) << i)) return Fail(place, "given twice");
            level.seen |= uint32_t(1) << i;
            level.key = key;
            level.keyNumber = int(i);
            return true;
        }
        std::string message = unknownMessage;
        if (message.empty()) {
            message = "unknown field; known here: ";
            for (size_t i = 0; i < known.size(); ++i) message += (i > 0 ? ", " : "") + known[i];
        }
        return Fail(place, message);
    }

    std::vector<std::string> RecordKeys() const {
        std::vector<std::string> known;
        for (const TextField& field : Layout().texts)
            if (field.line <= 0) known.push_back(field.name);
        for (const NumberField& field : Layout().numbers) known.push_back(field.name);
        known.push_back("behind");
        known.push_back("length");
        return known;
    }

    std::vector<std::string> TextKeys() const {
        std::vector<std::string> known;
        for (const TextField& field : Layout().texts) known.push_back(FieldKey(field));
        return known;
    }

    // The text field a key of the record names (the first line for "lines").
    const TextField* TextNamed(const std::string& key, int line) const {
        for (const TextField& field : Layout().texts)
            if (key == field.name && field.line == line) return &field;
        return nullptr;
    }

    bool PutText(const TextField& field, const std::string& value) {
        std::string text, problem;
        if (!BytesOfText(value, text, problem)) return Fail(Place(), problem);
        if (text.size() > size_t(field.capacity))
            return Fail(Place(), std::to_string(text.size()) + " characters, at most " + std::to_string(field.capacity));
        slot[field.offset] = uint8_t(text.size());
        std::memcpy(slot.data() + field.offset + 1, text.data(), text.size());
        return true;
    }

    // A whole number at the place; `beyond` when it is past 64 bits' reach.
    bool Whole(int64_t number, const std::string& shown, bool beyond) {
        if (!NumberHere()) return Unexpected("a number");
        const Level& level = levels.back();
        if (level.frame == kLengthFrame && Layout().texts[size_t(level.keyNumber)].capacity == 255)
            return Fail(Place(), "no length byte is above this field's 255");
        int64_t low, high;
        RangeHere(low, high);
        if (beyond || number < low || number > high)
            return Fail(Place(), shown + (level.frame == kLengthFrame ? " is not from " : " is outside ") + RangeText());
        if (level.frame == kLengthFrame) {
            lengths[size_t(level.keyNumber)] = int(number);
            return true;
        }
        for (const NumberField& field : Layout().numbers) {
            if (level.key != field.name) continue;
            LittleEndian32 stored;
            SetInt32(stored, int32_t(number));
            std::memcpy(slot.data() + field.offset, stored.bytes, 4);
        }
        return true;
    }

    // ---- the SAX interface
    bool null() { return Unexpected("null"); }
    bool boolean(bool) { return Unexpected("a boolean"); }
    bool number_integer(int64_t number) { return Whole(number, std::to_string(number), false); }
    bool number_unsigned(uint64_t number) {
        const bool beyond = number > uint64_t(std::numeric_limits<int64_t>::max());
        return Whole(beyond ? 0 : int64_t(number), std::to_string(number), beyond);
    }
    bool number_float(double, const std::string& written) {
        if (!NumberHere()) return Unexpected("a number");
        // Digits alone that no 64 bits hold come here too.
        const bool digits = written.find_first_not_of("-0123456789") == std::string::npos;
        if (digits) return Fail(Place(), written + " is outside " + RangeText());
        return Fail(Place(), written + " is not a whole number written as one, within " + RangeText());
    }
    bool binary(nlohmann::json::binary_t&) { return Unexpected("binary data"); }

    bool string(std::string& value) {
        if (levels.empty()) return Unexpected("a string");
        Level& level = levels.back();
        const std::string place = Place();
        switch (level.frame) {
            case kTopFrame:
                if (level.key == "kind") {
                    const DataKind named = KindFromWord(value);
                    const std::string quoted = Json(value).dump();
                    if (named == kNoKind) return Fail(place, quoted + " is neither \"level\" nor \"riddles\"");
                    if (kind != kNoKind && named != kind)
                        return Fail(place, quoted + ", but the file to make is a " + LayoutOf(kind).fileWord);
                    kind = named;
                    return true;
                }
                if (level.key == "records") return Unexpected("a string");
                if (!BytesOfHex(value, level.key == "slot0" ? slot0 : trailing))
                    return Fail(place, "not a hex string (two digits a byte)");
                slot0Given = slot0Given || level.key == "slot0";
                return true;
            case kRecordsFrame: return Unexpected("a string");
            case kRecordFrame: {
                const TextField* field = TextNamed(level.key, -1);
                if (field == nullptr) return Unexpected("a string");
                return PutText(*field, value);
            }
            case kLinesFrame: {
                if (level.index >= size_t(kRiddleLines))
                    return Fail(RecordPlace() + ".lines", std::to_string(kRiddleLines + 1) + " lines or more, at most " +
                                                                  std::to_string(kRiddleLines));
                const TextField* field = TextNamed("lines", int(level.index));
                if (!PutText(*field, value)) return false;
                ++level.index;
                return true;
            }
            case kBehindFrame: {
                std::string bytes;
                if (!BytesOfHex(value, bytes)) return Fail(place, "not a hex string (two digits a byte)");
                behind[size_t(level.keyNumber)] = bytes;
                return true;
            }
            case kLengthFrame: return Unexpected("a string");
        }
        return false;
    }

    bool start_object(size_t) {
        if (levels.empty()) {
            Push(kTopFrame);
            return true;
        }
        Level& level = levels.back();
        if (level.frame == kRecordsFrame) {
            if (kind == kNoKind)
                return Fail("kind", "not given before the records, and neither --kind nor the file's name tells it");
            slot.assign(Layout().slotSize, 0);
            behind.assign(Layout().texts.size(), std::string());
            lengths.assign(Layout().texts.size(), -1);
            Push(kRecordFrame);
            return true;
        }
        if (level.frame == kRecordFrame && level.key == "behind") {
            Push(kBehindFrame);
            return true;
        }
        if (level.frame == kRecordFrame && level.key == "length") {
            Push(kLengthFrame);
            return true;
        }
        return Unexpected("an object");
    }

    bool start_array(size_t) {
        if (!levels.empty()) {
            const Level& level = levels.back();
            if (level.frame == kTopFrame && level.key == "records") {
                Push(kRecordsFrame);
                return true;
            }
            if (level.frame == kRecordFrame && level.key == "lines" && TextNamed("lines", 0) != nullptr) {
                Push(kLinesFrame);
                return true;
            }
        }
        return Unexpected("an array");
    }

    bool end_array() {
        levels.pop_back();
        return true;
    }

    bool key(std::string& name) {
        Level& level = levels.back();
        const std::string prefix = level.frame == kTopFrame    ? ""
                                   : level.frame == kRecordFrame ? RecordPlace() + "."
                                   : level.frame == kBehindFrame ? RecordPlace() + ".behind."
                                                                 : RecordPlace() + ".length.";
        switch (level.frame) {
            case kTopFrame: return TakeKey(level, {"kind", "records", "slot0", "trailing"}, name, "", name);
            case kRecordFrame: return TakeKey(level, RecordKeys(), prefix + name, "", name);
            default: return TakeKey(level, TextKeys(), prefix + name, "no such text field", name);
        }
    }

    bool EndRecord() {
        const KindLayout& layout = Layout();
        for (size_t i = 0; i < layout.texts.size(); ++i) {
            const TextField& field = layout.texts[i];
            if (behind[i].empty()) continue;
            const int textLength = slot[field.offset];
            if (behind[i].size() > size_t(field.capacity - textLength))
                return Fail(RecordPlace() + ".behind." + FieldKey(field),
                            std::to_string(behind[i].size()) + " bytes, at most " +
                                std::to_string(field.capacity - textLength) + " behind a text of " +
                                std::to_string(textLength) + " characters");
            std::memcpy(slot.data() + field.offset + 1 + textLength, behind[i].data(), behind[i].size());
        }
        for (size_t i = 0; i < layout.texts.size(); ++i)
            if (lengths[i] >= 0) slot[layout.texts[i].offset] = uint8_t(lengths[i]);
        if (!sink(uint64_t(records + 1) * layout.slotSize, slot.data(), slot.size(), error)) {
            sinkFailed = true;
            return false;
        }
        ++records;
        return true;
    }

    bool EndDocument() {
        if (kind == kNoKind) return Fail("kind", "not given, and neither --kind nor the file's name tells it");
        const KindLayout& layout = Layout();
        if (slot0.size() > layout.slotSize)
            return Fail("slot0", std::to_string(slot0.size()) + " bytes, at most " + std::to_string(layout.slotSize));
        if (trailing.size() >= layout.slotSize)
            return Fail("trailing",
                        std::to_string(trailing.size()) + " bytes, at most " + std::to_string(layout.slotSize - 1));
        uint64_t end = 0;
        if (records > 0 || slot0Given) {
            slot0.resize(layout.slotSize, '\0');
            const auto* bytes = reinterpret_cast<const uint8_t*>(slot0.data());
            if (!sink(0, bytes, slot0.size(), error)) {
                sinkFailed = true;
                return false;
            }
            end = uint64_t(records + 1) * layout.slotSize;
        }
        if (!trailing.empty() &&
            !sink(end, reinterpret_cast<const uint8_t*>(trailing.data()), trailing.size(), error)) {
            sinkFailed = true;
            return false;
        }
        return true;
    }

    bool end_object() {
        const Frame frame = levels.back().frame;
        levels.pop_back();
        if (frame == kRecordFrame) {
            if (!EndRecord()) return false;
            ++levels.back().index;
            return true;
        }
        if (frame == kTopFrame) return EndDocument();
        return true;
    }

    bool parse_error(size_t, const std::string& token, const nlohmann::json::exception& problem) {
        if (problem.id == 406) return number_float(0, token);  // a number too big for a double
        std::string message = problem.what();
        const char* lead = "parse error at ";
        const size_t start = message.find(lead);
        if (start != std::string::npos) message = message.substr(start + std::strlen(lead));
        return Fail("not JSON", message);
    }
};

}  // namespace

bool ExportJson(DataKind kind, const ByteSource& source, std::FILE* out, std::string& error) {
    const KindLayout& layout = LayoutOf(kind);
    std::vector<uint8_t> slot0(layout.slotSize), slot(layout.slotSize);
    size_t moved = 0;
    if (!source(reinterpret_cast<char*>(slot0.data()), slot0.size(), moved, error)) return false;
    const bool wholeSlot0 = moved == layout.slotSize;
    size_t trailingBytes = wholeSlot0 ? 0 : moved;
    std::fprintf(out, "{\n  \"kind\": \"%s\",\n  \"records\": [", layout.word);
    uint64_t records = 0;
    while (wholeSlot0 && !std::ferror(out)) {
        if (!source(reinterpret_cast<char*>(slot.data()), slot.size(), moved, error)) return false;
        if (moved < layout.slotSize) {
            trailingBytes = moved;
            break;
        }
        ++records;
        const std::string text = Indented(RecordJson(layout, slot.data()), 2);
        std::fputs(records == 1 ? "\n" : ",\n", out);
        std::fwrite(text.data(), 1, text.size(), out);
    }
    if (std::ferror(out)) return true;
    std::fputs(records > 0 ? "\n  ]" : "]", out);
    // Slot 0 is named when it is not blank, or when it is the only slot (an
    // empty "records" alone stands for a file with no slot at all).
    if (wholeSlot0) {
        const std::string hex = NonZeroHex(slot0.data(), slot0.data() + slot0.size());
        if (!hex.empty() || records == 0) std::fprintf(out, ",\n  \"slot0\": \"%s\"", hex.c_str());
    }
    if (trailingBytes > 0) {
        const uint8_t* rest = wholeSlot0 ? slot.data() : slot0.data();
        std::fprintf(out, ",\n  \"trailing\": \"%s\"", HexOf(rest, trailingBytes).c_str());
    }
    std::fputs("\n}\n", out);
    return true;
}

bool ImportJson(const TextSource& source, DataKind& kind, const FileSink& sink, std::string& error) {
    error.clear();
    JsonText text(source);
    std::istream stream(&text);
    FormReader reader(kind, sink, error);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(stream, &reader, Json::input_format_t::json, true, false);
    } catch (const std::exception& problem) {
        // The library may throw beyond its parse errors (memory, say): a
        // refusal all the same.
        reader.Fail("not JSON", problem.what());
        parsed = false;
    }
    if (!text.error.empty() && !reader.sinkFailed) {
        error = text.error;  // the text itself was bad or could not be read: it ended there
        return false;
    }
    if (parsed) return true;
    if (error.empty()) error = "not JSON: the text ends early";
    return false;
}

bool ImportJsonText(const std::string& json, DataKind& kind, std::string& bytes, std::string& error) {
    size_t taken = 0;
    bytes.clear();
    return ImportJson(
        [&](char* buffer, size_t capacity, size_t& count, std::string&) {
            count = std::min(capacity, json.size() - taken);
            std::memcpy(buffer, json.data() + taken, count);
            taken += count;
            return true;
        },
        kind,
        [&](uint64_t offset, const uint8_t* data, size_t count, std::string&) {
            if (bytes.size() < offset + count) bytes.resize(size_t(offset + count), '\0');
            std::memcpy(bytes.data() + offset, data, count);
            return true;
        },
        error);
}
