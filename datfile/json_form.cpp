#include "json_form.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "glyph_text.h"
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

std::string KindOf(const Json& value) {
    const std::string type = value.type_name();
    if (type == "null") return "null";
    if (type == "array" || type == "object") return "an " + type;
    return "a " + type;
}

bool Fail(std::string& error, const std::string& place, const std::string& message) {
    error = place + ": " + message;
    return false;
}

bool NeedType(const Json& value, bool fits, const char* needed, const std::string& place, std::string& error) {
    if (fits) return true;
    return Fail(error, place, std::string(needed) + " is needed, not " + KindOf(value));
}

// A whole number of 32 bits: an integer, or a number with no fraction.
bool Int32Of(const Json& value, const std::string& place, int32_t& number, std::string& error) {
    if (!NeedType(value, value.is_number(), "a number", place, error)) return false;
    const char* range = " is outside 32 bits (-2147483648 to 2147483647)";
    if (value.is_number_unsigned()) {
        const uint64_t whole = value.get<uint64_t>();
        if (whole > uint64_t(std::numeric_limits<int32_t>::max())) return Fail(error, place, value.dump() + range);
        number = int32_t(whole);
    } else if (value.is_number_integer()) {
        const int64_t whole = value.get<int64_t>();
        if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
            return Fail(error, place, value.dump() + range);
        number = int32_t(whole);
    } else {
        const double real = value.get<double>();
        if (!std::isfinite(real) || real != std::floor(real))
            return Fail(error, place, value.dump() + " is not a whole number");
        if (real < -2147483648.0 || real > 2147483647.0) return Fail(error, place, value.dump() + range);
        number = int32_t(real);
    }
    return true;
}

bool HexBytesOf(const Json& value, const std::string& place, std::string& bytes, std::string& error) {
    if (!NeedType(value, value.is_string(), "a hex string", place, error)) return false;
    if (!BytesOfHex(value.get<std::string>(), bytes)) return Fail(error, place, "not a hex string (two digits a byte)");
    return true;
}

bool KnownKeys(const Json& object, const std::vector<std::string>& known, const std::string& prefix,
               std::string& error) {
    for (const auto& item : object.items()) {
        bool found = false;
        for (const std::string& key : known) found = found || key == item.key();
        if (found) continue;
        std::string list;
        for (const std::string& key : known) list += (list.empty() ? "" : ", ") + key;
        return Fail(error, prefix + item.key(), "unknown field; known here: " + list);
    }
    return true;
}

const TextField* TextFieldOf(const KindLayout& layout, const std::string& key) {
    for (const TextField& field : layout.texts)
        if (FieldKey(field) == key) return &field;
    return nullptr;
}

bool PutText(const TextField& field, const Json& value, const std::string& place, uint8_t* slot,
             std::string& error) {
    if (!NeedType(value, value.is_string(), "a string", place, error)) return false;
    std::string text, problem;
    if (!BytesOfText(value.get<std::string>(), text, problem)) return Fail(error, place, problem);
    if (text.size() > size_t(field.capacity))
        return Fail(error, place,
                    std::to_string(text.size()) + " characters, at most " + std::to_string(field.capacity));
    slot[field.offset] = uint8_t(text.size());
    std::memcpy(slot + field.offset + 1, text.data(), text.size());
    return true;
}

bool PutRecord(const KindLayout& layout, const Json& record, const std::string& place, uint8_t* slot,
               std::string& error) {
    if (!NeedType(record, record.is_object(), "an object", place, error)) return false;
    std::vector<std::string> known;
    for (const TextField& field : layout.texts)
        if (field.line <= 0) known.push_back(field.name);
    for (const NumberField& field : layout.numbers) known.push_back(field.name);
    known.push_back("behind");
    known.push_back("length");
    if (!KnownKeys(record, known, place + ".", error)) return false;

    for (const TextField& field : layout.texts) {
        if (field.line >= 0 || !record.contains(field.name)) continue;
        if (!PutText(field, record[field.name], place + "." + field.name, slot, error)) return false;
    }
    if (layout.kind == kRiddleFile && record.contains("lines")) {
        const Json& lines = record["lines"];
        const std::string linesPlace = place + ".lines";
        if (!NeedType(lines, lines.is_array(), "an array of strings", linesPlace, error)) return false;
        if (lines.size() > size_t(kRiddleLines))
            return Fail(error, linesPlace,
                        std::to_string(lines.size()) + " lines, at most " + std::to_string(kRiddleLines));
        for (const TextField& field : layout.texts) {
            if (field.line < 0 || size_t(field.line) >= lines.size()) continue;
            const std::string linePlace = linesPlace + "[" + std::to_string(field.line) + "]";
            if (!PutText(field, lines[size_t(field.line)], linePlace, slot, error)) return false;
        }
    }

    for (const NumberField& field : layout.numbers) {
        if (!record.contains(field.name)) continue;
        int32_t number = 0;
        if (!Int32Of(record[field.name], place + "." + field.name, number, error)) return false;
        LittleEndian32 stored;
        SetInt32(stored, number);
        std::memcpy(slot + field.offset, stored.bytes, 4);
    }

    if (record.contains("behind")) {
        const Json& behind = record["behind"];
        const std::string behindPlace = place + ".behind";
        if (!NeedType(behind, behind.is_object(), "an object", behindPlace, error)) return false;
        for (const auto& item : behind.items()) {
            const std::string itemPlace = behindPlace + "." + item.key();
            const TextField* field = TextFieldOf(layout, item.key());
            if (field == nullptr) return Fail(error, itemPlace, "no such text field");
            std::string bytes;
            if (!HexBytesOf(item.value(), itemPlace, bytes, error)) return false;
            const int textLength = slot[field->offset];
            if (bytes.size() > size_t(field->capacity - textLength))
                return Fail(error, itemPlace,
                            std::to_string(bytes.size()) + " bytes, at most " +
                                std::to_string(field->capacity - textLength) + " behind a text of " +
                                std::to_string(textLength) + " characters");
            std::memcpy(slot + field->offset + 1 + textLength, bytes.data(), bytes.size());
        }
    }

    if (record.contains("length")) {
        const Json& lengths = record["length"];
        const std::string lengthPlace = place + ".length";
        if (!NeedType(lengths, lengths.is_object(), "an object", lengthPlace, error)) return false;
        for (const auto& item : lengths.items()) {
            const std::string itemPlace = lengthPlace + "." + item.key();
            const TextField* field = TextFieldOf(layout, item.key());
            if (field == nullptr) return Fail(error, itemPlace, "no such text field");
            int32_t length = 0;
            if (!Int32Of(item.value(), itemPlace, length, error)) return false;
            if (field->capacity == 255) return Fail(error, itemPlace, "no length byte is above this field's 255");
            if (length <= field->capacity || length > 255)
                return Fail(error, itemPlace,
                            std::to_string(length) + " is not from " + std::to_string(field->capacity + 1) +
                                " to 255 (a length up to the capacity comes from the text)");
            slot[field->offset] = uint8_t(length);
        }
    }
    return true;
}

}  // namespace

bool ExportJson(DataKind kind, const std::string& bytes, std::FILE* out) {
    const KindLayout& layout = LayoutOf(kind);
    const SlotCount count = CountSlots(kind, bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::fprintf(out, "{\n  \"kind\": \"%s\",\n  \"records\": [", layout.word);
    for (size_t record = 1; record <= count.records; ++record) {
        const std::string text = Indented(RecordJson(layout, data + record * layout.slotSize), 2);
        std::fprintf(out, "%s\n", record == 1 ? "" : ",");
        std::fwrite(text.data(), 1, text.size(), out);
    }
    std::fputs(count.records > 0 ? "\n  ]" : "]", out);
    // Slot 0 is named when it is not blank, or when it is the only slot (an
    // empty "records" alone stands for a file with no slot at all).
    if (count.wholeSlots > 0) {
        const std::string slot0 = NonZeroHex(data, data + layout.slotSize);
        if (!slot0.empty() || count.wholeSlots == 1) std::fprintf(out, ",\n  \"slot0\": \"%s\"", slot0.c_str());
    }
    if (count.trailingBytes > 0) {
        const std::string trailing = HexOf(data + count.wholeSlots * layout.slotSize, count.trailingBytes);
        std::fprintf(out, ",\n  \"trailing\": \"%s\"", trailing.c_str());
    }
    std::fputs("\n}\n", out);
    return std::fflush(out) == 0 && !std::ferror(out);
}

bool ImportJson(const std::string& json, DataKind& kind, std::string& bytes, std::string& error) {
    Json document;
    try {
        document = Json::parse(json);
    } catch (const Json::parse_error& problem) {
        std::string message = problem.what();
        const size_t start = message.find("parse error at ");
        message = start == std::string::npos ? message : message.substr(start + std::strlen("parse error at "));
        error = "not JSON: " + message;
        return false;
    }
    if (!NeedType(document, document.is_object(), "an object", "the top level", error)) return false;
    if (!KnownKeys(document, {"kind", "records", "slot0", "trailing"}, "", error)) return false;

    if (document.contains("kind")) {
        const Json& word = document["kind"];
        if (!NeedType(word, word.is_string(), "a string", "kind", error)) return false;
        const DataKind named = KindFromWord(word.get<std::string>());
        if (named == kNoKind) return Fail(error, "kind", word.dump() + " is neither \"level\" nor \"riddles\"");
        if (kind != kNoKind && named != kind)
            return Fail(error, "kind", word.dump() + ", but the file to make is a " + LayoutOf(kind).fileWord);
        kind = named;
    }
    if (kind == kNoKind) return Fail(error, "kind", "not given, and neither --kind nor the file's name tells it");
    const KindLayout& layout = LayoutOf(kind);

    Json records = Json::array();
    if (document.contains("records")) records = document["records"];
    if (!NeedType(records, records.is_array(), "an array", "records", error)) return false;

    std::string slot0(layout.slotSize, '\0');
    const bool hasSlot0 = !records.empty() || document.contains("slot0");
    if (document.contains("slot0")) {
        std::string given;
        if (!HexBytesOf(document["slot0"], "slot0", given, error)) return false;
        if (given.size() > layout.slotSize)
            return Fail(error, "slot0",
                        std::to_string(given.size()) + " bytes, at most " + std::to_string(layout.slotSize));
        slot0.replace(0, given.size(), given);
    }
    std::string trailing;
    if (document.contains("trailing")) {
        if (!HexBytesOf(document["trailing"], "trailing", trailing, error)) return false;
        if (trailing.size() >= layout.slotSize)
            return Fail(error, "trailing",
                        std::to_string(trailing.size()) + " bytes, at most " + std::to_string(layout.slotSize - 1));
    }

    bytes.clear();
    if (hasSlot0) bytes = slot0;
    std::vector<uint8_t> slot(layout.slotSize);
    for (size_t i = 0; i < records.size(); ++i) {
        std::fill(slot.begin(), slot.end(), 0);
        if (!PutRecord(layout, records[i], "records[" + std::to_string(i) + "]", slot.data(), error)) return false;
        bytes.append(reinterpret_cast<const char*>(slot.data()), slot.size());
    }
    bytes += trailing;
    return true;
}
