/*
 * Translates data files to and from their JSON form, with KindLayout giving both directions the
 * same field names, offsets and capacities. Export reads one slot at a time from a source, appends
 * it as text to a buffer and writes the buffer out in chunks. Import hands ReadJson a FormReader,
 * which checks each event against its place in the form, builds one slot per record and passes
 * batches of finished slots to a sink. Slot 0 and the trailing bytes are checked and handed over
 * at the end of the document, when the kind and the number of records are settled.
 */
#include "json_form.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <cstdio>
#include <new>
#include <vector>

#include "datfile_platform.h"
#include "glyph_text.h"
#include "json_reader.h"
#include "json_text.h"
#include "little_endian.h"
#include "riddle_record.h"

namespace {

constexpr size_t kExportChunk = 1 << 18;  // JSON written out at a time

// ------------------------------------------------------------------ export

// The JSON of one record as it stands in the form, put behind `out`: two
// spaces a level, the record itself two levels deep. Strings hold glyphs,
// so the only characters to escape are the quote, the backslash and NUL.
void AppendString(std::string& out, const uint8_t* bytes, size_t count) {
    out += '"';
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b != '"' && b != '\\' && b != 0) continue;
        // The stretch since the last escape goes out in one call. For the bytes a"b that is a,
        // then the escaped quote, and b after the loop.
        AppendGlyphs(out, bytes + start, i - start, true);
        out += b == 0 ? "\\u0000" : b == '"' ? "\\\"" : "\\\\";
        start = i + 1;
    }
    AppendGlyphs(out, bytes + start, count - start, true);
    out += '"';
}

void AppendKey(std::string& out, const char* margin, const std::string& key) {
    out += margin;
    out += '"';
    out += key;
    out += "\": ";
}

// The end of the bytes from `start` up to the last that is not zero, before `end`.
const uint8_t* NonZeroEnd(const uint8_t* start, const uint8_t* end) {
    while (end > start && end[-1] == 0) --end;
    // When the bytes are all zero this is `start` itself, which callers take as nothing to write.
    return end;
}

constexpr char kFieldMargin[] = "      ", kInnerMargin[] = "        ";

// Puts the separator before the next field of a record: none before the first.
void NextField(std::string& out, bool& first) {
    out += first ? "\n" : ",\n";
    first = false;
}

// The texts as glyphs: the named ones as strings, a riddle's lines as an
// array up to the last that holds text.
void AppendTexts(std::string& out, const KindLayout& layout, const uint8_t* slot, bool& first) {
    int lines = 0;
    for (const TextField& field : layout.texts)
        if (field.line >= 0 && ShownTextLength(slot, field) > 0) lines = field.line + 1;
    for (const TextField& field : layout.texts) {
        // A text field is a length byte at its offset with the characters behind it, hence the 1.
        const uint8_t* text = slot + field.offset + 1;
        const size_t shown = size_t(ShownTextLength(slot, field));
        if (field.line < 0) {
            NextField(out, first);
            AppendKey(out, kFieldMargin, field.name);
            AppendString(out, text, shown);
            continue;
        }
        if (field.line == 0) {
            NextField(out, first);
            AppendKey(out, kFieldMargin, field.name);
            // With no line to show the array is closed at once, and the test below then skips
            // every line.
            out += lines == 0 ? "[]" : "[";
        }
        if (field.line < lines) {
            out += field.line == 0 ? "\n" : ",\n";
            out += kInnerMargin;
            AppendString(out, text, shown);
            if (field.line + 1 == lines) out += "\n      ]";
        }
    }
}

// "behind" (the bytes behind each text up to the last that is not zero, in
// hex) or "length" (length bytes above their field's capacity), when any.
void AppendBeyondTexts(std::string& out, const KindLayout& layout, const uint8_t* slot, bool lengths, bool& first) {
    bool any = false;
    for (const TextField& field : layout.texts) {
        const uint8_t* text = slot + field.offset + 1;
        const uint8_t* rest = text + ShownTextLength(slot, field);
        // Zeros at the end can be dropped because import starts each record from a zeroed slot.
        const uint8_t* end = NonZeroEnd(rest, text + field.capacity);
        // Skips a field that import rebuilds by itself: a length byte within the capacity follows
        // from the text, and a rest of zeros from the blank slot. With a capacity of 40, a length
        // byte of 45 is written out and one of 40 is not.
        if (lengths ? slot[field.offset] <= field.capacity : end == rest) continue;
        if (!any) {
            NextField(out, first);
            out += lengths ? "      \"length\": {\n" : "      \"behind\": {\n";
        } else {
            out += ",\n";
        }
        any = true;
        AppendKey(out, kInnerMargin, FieldKey(field));
        if (lengths) {
            out += std::to_string(slot[field.offset]);
        } else {
            out += '"';
            AppendHex(out, rest, size_t(end - rest));
            out += '"';
        }
    }
    if (any) out += "\n      }";
}

void AppendRecord(std::string& out, const KindLayout& layout, const uint8_t* slot) {
    out += "    {";
    bool first = true;
    AppendTexts(out, layout, slot, first);
    for (const NumberField& field : layout.numbers) {
        // Copied out byte by byte, so the field's offset needs no alignment and the byte order of
        // the machine does not matter.
        LittleEndian32 number;
        std::memcpy(number.bytes, slot + field.offset, 4);
        NextField(out, first);
        AppendKey(out, kFieldMargin, field.name);
        out += std::to_string(GetInt32(number));
    }
    AppendBeyondTexts(out, layout, slot, false, first);
    AppendBeyondTexts(out, layout, slot, true, first);
    // `first` is still set when the record had nothing to write, so the brace closes on the same
    // line.
    out += first ? "}" : "\n    }";
}

// ------------------------------------------------------------------ import

// A string from the input as JSON writes it, for a message.
std::string Quoted(const std::string& value) {
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
            quoted += '\\';
            quoted += c == '\b' ? 'b' : c == '\f' ? 'f' : c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
        } else if (uint8_t(c) < 0x20) {
            // The cast to uint8_t in the test above keeps the bytes of UTF-8 characters out of
            // this branch where char is signed and they would be negative.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(uint8_t(c)));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// The keys of a record, each with what it names.
enum KeyRole { kTextKey, kLinesKey, kNumberKey, kBehindKey, kLengthKey };
struct RecordKey {
    const char* name;
    KeyRole role;
    const TextField* text;      // for kTextKey
    const NumberField* number;  // for kNumberKey
};

// What a kind's records may hold, by key, for the reader: made once.
struct KindKeys {
    std::vector<RecordKey> record;       // named texts, "lines", numbers, "behind", "length"
    std::vector<std::string> recordNames;
    std::vector<std::string> textNames;  // by text field: "name", "lines[2]"
};

// The keys hold pointers to the layout's fields, and KeysOf keeps them for the life of the
// program, so the layout must live as long and its fields must not move.
KindKeys MakeKindKeys(DataKind kind) {
    KindKeys keys;
    const KindLayout& layout = LayoutOf(kind);
    for (const TextField& field : layout.texts) {
        if (field.line < 0) keys.record.push_back({field.name, kTextKey, &field, nullptr});
        if (field.line == 0) keys.record.push_back({field.name, kLinesKey, nullptr, nullptr});
        // One name for each text field in layout order, so a key's number in "behind" or "length"
        // is also the index into `layout.texts`.
        keys.textNames.push_back(FieldKey(field));
    }
    for (const NumberField& field : layout.numbers) keys.record.push_back({field.name, kNumberKey, nullptr, &field});
    keys.record.push_back({"behind", kBehindKey, nullptr, nullptr});
    keys.record.push_back({"length", kLengthKey, nullptr, nullptr});
    // Same order as `record`: TakeKey finds a number in this list, and RecordKeyHere uses it as an
    // index into the other.
    for (const RecordKey& key : keys.record) keys.recordNames.push_back(key.name);
    return keys;
}

const KindKeys& KeysOf(DataKind kind) {
    static const KindKeys level = MakeKindKeys(kLevelFile), riddles = MakeKindKeys(kRiddleFile);
    // Anything but kRiddleFile gets the level keys, kNoKind included. The reader asks for keys
    // only inside a record, and StartObject lets no record begin while the kind is unknown.
    return kind == kRiddleFile ? riddles : level;
}

const std::vector<std::string> kTopKeys = {"kind", "records", "slot0", "trailing"};
// The values are the positions in kTopKeys; a change to one order must be made in both.
enum TopKey { kKindKey, kRecordsKey, kSlot0Key, kTrailingKey };

// Sizes the reader's per-text arrays, which are indexed by text field, so a layout with more texts
// needs a larger number here.
constexpr size_t kMostTexts = 12;      // a riddle's ten lines, clue and answer
constexpr size_t kMostRecords = 32767;  // the most the editors reach (16-bit counters)
constexpr size_t kBatchBytes = 1 << 18; // records handed to the sink at a time

// The SAX reader of the JSON form. It knows at every point which value may
// come, refuses anything else at once (so nothing nests deeper than the form:
// four levels), refuses a key given twice, and hands on the records in
// batches once each is whole.
struct FormReader : JsonEvents {
    enum Frame { kTopFrame, kRecordsFrame, kRecordFrame, kLinesFrame, kBehindFrame, kLengthFrame };
    struct Level {
        Frame frame = kTopFrame;
        // One bit for each key, which limits an object to 32 known keys.
        uint32_t seen = 0;  // the keys given so far, by their number
        int keyNumber = -1;
        size_t index = 0;  // of the next element of an array
    };

    // The caller's own variable. It may come in already set, from a file name for instance, and is
    // otherwise filled in from the "kind" key.
    DataKind& kind;
    const FileSink& sink;
    std::string& error;
    Level levels[4];
    size_t depth = 0;
    // Tells ImportJson that `error` came from the sink and must not be replaced by a message about
    // the text.
    bool sinkFailed = false;

    size_t records = 0;
    bool recordsGiven = false;
    std::vector<uint8_t> slot0, trailing;  // the first slotSize bytes of each
    size_t slot0Count = 0, trailingCount = 0;
    bool slot0Given = false;

    // The record being read, and the records not yet handed on.
    std::vector<uint8_t> slot;
    // Kept apart until the record ends, because "behind" may come before the text whose length
    // decides where these bytes go.
    uint8_t behind[kMostTexts][256];
    size_t behindCount[kMostTexts];
    int lengths[kMostTexts];  // -1 when not given
    std::vector<uint8_t> batch;
    uint64_t batchOffset = 0;

    FormReader(DataKind& k, const FileSink& s, std::string& e) : kind(k), sink(s), error(e) {}

    bool Fail(const std::string& place, const std::string& message) {
        // The first message stays, as it is nearest to the cause. The false return lets callers
        // refuse and report in one statement.
        if (error.empty()) error = place + ": " + message;
        return false;
    }

    const KindLayout& Layout() const { return LayoutOf(kind); }
    const KindKeys& Keys() const { return KeysOf(kind); }
    Level& Top() { return levels[depth - 1]; }
    const Level& Top() const { return levels[depth - 1]; }
    // Valid only in a record's level after a key was taken, since `keyNumber` is -1 before that.
    const RecordKey& RecordKeyHere() const { return Keys().record[size_t(Top().keyNumber)]; }

    // `records` counts the finished records, so it is also the index of the one being read.
    std::string RecordPlace() const { return "records[" + std::to_string(records) + "]"; }

    // The place of the value that comes next.
    std::string Place() const {
        if (depth == 0) return "the top level";
        const Level& level = Top();
        switch (level.frame) {
            case kTopFrame: return kTopKeys[size_t(level.keyNumber)];
            case kRecordsFrame: return "records[" + std::to_string(level.index) + "]";
            case kRecordFrame: return RecordPlace() + "." + RecordKeyHere().name;
            case kLinesFrame: return RecordPlace() + ".lines[" + std::to_string(level.index) + "]";
            case kBehindFrame: return RecordPlace() + ".behind." + Keys().textNames[size_t(level.keyNumber)];
            case kLengthFrame: return RecordPlace() + ".length." + Keys().textNames[size_t(level.keyNumber)];
        }
        return "";
    }

    // Does not test `depth`. The callers push only where the form has a container: top, records,
    // record and one of lines, behind or length, which just fills the four entries.
    void Push(Frame frame) {
        levels[depth] = Level();
        levels[depth].frame = frame;
        ++depth;
    }

    // Whether a number may come at the place now.
    bool NumberHere() const {
        if (depth == 0) return false;
        const Level& level = Top();
        return level.frame == kLengthFrame || (level.frame == kRecordFrame && RecordKeyHere().role == kNumberKey);
    }

    // What may come at the place now: "a string", "an object", ...
    std::string Needed() const {
        if (depth == 0) return "an object";
        const Level& level = Top();
        switch (level.frame) {
            case kTopFrame:
                if (level.keyNumber == kRecordsKey) return "an array";
                if (level.keyNumber == kKindKey) return "a string";
                return "a hex string";
            case kRecordsFrame: return "an object";
            case kRecordFrame:
                switch (RecordKeyHere().role) {
                    case kLinesKey: return "an array of strings";
                    case kBehindKey:
                    case kLengthKey: return "an object";
                    case kNumberKey: return "a number";
                    case kTextKey: return "a string";
                }
                return "";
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
        if (depth > 0 && Top().frame == kLengthFrame) {
            // For a capacity of 40 the range is 41 to 255. Smaller lengths are refused because the
            // text already sets them.
            low = Layout().texts[size_t(Top().keyNumber)].capacity + 1;
            high = 255;
        }
    }

    std::string RangeText() const {
        int64_t low, high;
        RangeHere(low, high);
        const std::string range = std::to_string(low) + " to " + std::to_string(high);
        // Uses Top() without testing `depth`; callers must have passed NumberHere first, which is
        // false at depth 0.
        if (Top().frame == kLengthFrame) return range + " (a length up to the capacity comes from the text)";
        return "32 bits (" + range + ")";
    }

    // A key of the open object: known here, and not given before.
    bool TakeKey(Level& level, const std::vector<std::string>& known, const std::string& prefix,
                 const char* unknownMessage, const std::string& key) {
        for (size_t i = 0; i < known.size(); ++i) {
            if (known[i] != key) continue;
            // "records" is number 1 among the top keys, so its bit is 2. The first time sets it,
            // and a second "records" finds it set and is refused.
            if (level.seen & (uint32_t(1) << i)) return Fail(prefix + key, "given twice");
            level.seen |= uint32_t(1) << i;
            // Stays in place while a nested object or array is read, so the level still knows its
            // key when control comes back to it.
            level.keyNumber = int(i);
            return true;
        }
        std::string message = unknownMessage;
        if (message.empty()) {
            message = "unknown field; known here: ";
            for (size_t i = 0; i < known.size(); ++i) message += (i > 0 ? ", " : "") + known[i];
        }
        return Fail(prefix + Cut(key), message);
    }

    bool PutText(const TextField& field, const std::string& value) {
        size_t count = 0;
        std::string problem;
        uint8_t* text = slot.data() + field.offset + 1;
        // Writes straight into the slot, at most `capacity` characters, while `count` gives the
        // full length for the check below. A refusal may leave the slot half filled, but then the
        // record is not handed on.
        if (!BytesOfText(value, text, size_t(field.capacity), count, problem)) return Fail(Place(), problem);
        if (count > size_t(field.capacity))
            return Fail(Place(), std::to_string(count) + " characters, at most " + std::to_string(field.capacity));
        // Later this byte also tells EndRecord where the bytes behind the text begin.
        slot[field.offset] = uint8_t(count);
        return true;
    }

    // A whole number at the place; `beyond` when it is past 64 bits' reach.
    bool Whole(int64_t number, const std::string& shown, bool beyond) {
        if (!NumberHere()) return Unexpected("a number");
        const Level& level = Top();
        // A capacity of 255 would make the range 256 to 255, which holds nothing, so this case
        // gets a message of its own.
        if (level.frame == kLengthFrame && Layout().texts[size_t(level.keyNumber)].capacity == 255)
            return Fail(Place(), "no length byte is above this field's 255");
        int64_t low, high;
        RangeHere(low, high);
        if (beyond || number < low || number > high)
            return Fail(Place(), Cut(shown) + (level.frame == kLengthFrame ? " is not from " : " is outside ") +
                                     RangeText());
        if (level.frame == kLengthFrame) {
            lengths[size_t(level.keyNumber)] = int(number);
            return true;
        }
        LittleEndian32 stored;
        // The range check above has already limited the number to 32 bits, so the cast loses
        // nothing.
        SetInt32(stored, int32_t(number));
        std::memcpy(slot.data() + RecordKeyHere().number->offset, stored.bytes, 4);
        return true;
    }

    // The bytes of a hex value at the place, the first `capacity` into `bytes`.
    bool Hex(const std::string& value, uint8_t* bytes, size_t capacity, size_t& count) {
        // A value longer than `capacity` still succeeds, with `count` giving its full size.
        // EndRecord and EndDocument compare that with the room there is, which is not known yet
        // here.
        if (BytesOfHex(value, bytes, capacity, count)) return true;
        return Fail(Place(), "not a hex string (two digits a byte)");
    }

    bool TopString(const Level& level, const std::string& value) {
        switch (level.keyNumber) {
            case kKindKey: {
                const DataKind named = KindFromWord(value);
                const std::string quoted = Quoted(Cut(value));
                if (named == kNoKind) return Fail(Place(), quoted + " is neither \"level\" nor \"riddles\"");
                // A kind that is already set is only confirmed here, never changed, because
                // records may have been read with its layout.
                if (kind != kNoKind && named != kind)
                    return Fail(Place(), quoted + ", but the file to make is a " + LayoutOf(kind).fileWord);
                kind = named;
                return true;
            }
            case kSlot0Key:
                // Noted apart from the byte count, since a "slot0" without digits still asks for a
                // slot of zeros.
                slot0Given = true;
                slot0.resize(sizeof(RiddleRecord));  // the largest slot: the kind may come later
                return Hex(value, slot0.data(), slot0.size(), slot0Count);
            case kTrailingKey:
                trailing.resize(sizeof(RiddleRecord));
                return Hex(value, trailing.data(), trailing.size(), trailingCount);
        }
        return Unexpected("a string");
    }

    // ---- the events of the JSON reader
    bool Null() override { return Unexpected("null"); }
    bool Boolean(bool) override { return Unexpected("a boolean"); }
    bool Integer(int64_t number) override { return Whole(number, std::to_string(number), false); }
    // The value may not fit an int64_t, so 0 is passed in its place. That could lie in the range,
    // which is why `beyond` has to force the refusal.
    bool Unsigned(uint64_t number) override { return Whole(0, std::to_string(number), true); }
    bool OtherNumber(const std::string& written) override {
        if (!NumberHere()) return Unexpected("a number");
        // Digits alone that no 64 bits hold come here too.
        const bool digits = written.find_first_not_of("-0123456789") == std::string::npos;
        if (digits) return Fail(Place(), Cut(written) + " is outside " + RangeText());
        // Numbers such as 2.0 or 1e3 get this message although their value is whole, because the
        // point and the e are not among the characters tested above.
        return Fail(Place(), Cut(written) + " is not a whole number written as one, within " + RangeText());
    }
    bool String(const std::string& value) override {
        if (depth == 0) return Unexpected("a string");
        Level& level = Top();
        switch (level.frame) {
            case kTopFrame: return TopString(level, value);
            case kRecordsFrame: return Unexpected("a string");
            case kRecordFrame: {
                const RecordKey& key = RecordKeyHere();
                if (key.role != kTextKey) return Unexpected("a string");
                return PutText(*key.text, value);
            }
            case kLinesFrame: {
                // `index` counts the lines already stored, so the refusal comes with the first
                // line too many, before Layout().texts is indexed with it.
                if (level.index >= size_t(kRiddleLines))
                    return Fail(RecordPlace() + ".lines", std::to_string(kRiddleLines + 1) + " lines or more, at most " +
                                                                  std::to_string(kRiddleLines));
                // Uses the line's index as the text field's index, so a layout with lines must
                // list them first and in order.
                if (!PutText(Layout().texts[level.index], value)) return false;
                ++level.index;
                return true;
            }
            case kBehindFrame: {
                const size_t field = size_t(level.keyNumber);
                return Hex(value, behind[field], sizeof behind[field], behindCount[field]);
            }
            case kLengthFrame: return Unexpected("a string");
        }
        return false;
    }

    bool StartObject() override {
        if (depth == 0) {
            Push(kTopFrame);
            return true;
        }
        Level& level = Top();
        if (level.frame == kRecordsFrame) {
            // The slot size and the record's keys both depend on the kind, so it must be known
            // before the first record opens.
            if (kind == kNoKind)
                return Fail("kind", "not given before the records, and neither --kind nor the file's name tells it");
            if (records >= kMostRecords)
                return Fail("records", std::to_string(kMostRecords + 1) + " records or more, at most " +
                                           std::to_string(kMostRecords) + " (the most the editors reach)");
            // Starts from zeros, so a field the record leaves out is zero and nothing of the
            // previous record remains.
            slot.assign(Layout().slotSize, 0);
            for (size_t i = 0; i < kMostTexts; ++i) behindCount[i] = 0, lengths[i] = -1;
            Push(kRecordFrame);
            return true;
        }
        if (level.frame == kRecordFrame && RecordKeyHere().role == kBehindKey) {
            Push(kBehindFrame);
            return true;
        }
        if (level.frame == kRecordFrame && RecordKeyHere().role == kLengthKey) {
            Push(kLengthFrame);
            return true;
        }
        return Unexpected("an object");
    }

    bool StartArray() override {
        if (depth > 0) {
            const Level& level = Top();
            if (level.frame == kTopFrame && level.keyNumber == kRecordsKey) {
                // Sets an empty array apart from a missing "records" key, which EndDocument
                // refuses.
                recordsGiven = true;
                Push(kRecordsFrame);
                return true;
            }
            if (level.frame == kRecordFrame && RecordKeyHere().role == kLinesKey) {
                Push(kLinesFrame);
                return true;
            }
        }
        return Unexpected("an array");
    }

    bool EndArray() override {
        // Uncovers the enclosing level with its key number and seen keys as they were. The lines
        // and records were stored as they came, so nothing else is left to finish.
        --depth;
        return true;
    }

    bool Key(const std::string& name) override {
        Level& level = Top();
        switch (level.frame) {
            case kTopFrame: return TakeKey(level, kTopKeys, "", "", name);
            case kRecordFrame: return TakeKey(level, Keys().recordNames, RecordPlace() + ".", "", name);
            case kBehindFrame:
                return TakeKey(level, Keys().textNames, RecordPlace() + ".behind.", "no such text field", name);
            // Only the length level gets here: the other two levels are arrays, and those have no
            // keys.
            default: return TakeKey(level, Keys().textNames, RecordPlace() + ".length.", "no such text field", name);
        }
    }

    bool Hand(uint64_t offset, const uint8_t* bytes, size_t count) {
        // The sink writes its own message into `error`, the same string that Fail fills.
        if (sink(offset, bytes, count, error)) return true;
        sinkFailed = true;
        return false;
    }

    bool FlushBatch() {
        if (batch.empty()) return true;
        const bool handed = Hand(batchOffset, batch.data(), batch.size());
        // Moves to the file offset of the next batch, and must do so before the clear, which sets
        // the size to 0.
        batchOffset += batch.size();
        batch.clear();
        return handed;
    }

    // Completes the slot in a fixed order: the "behind" bytes first, while each length byte still
    // holds the text's own length, then the "length" values over those bytes. Swapped, the bytes
    // would be placed by the overriding length, which lies above the capacity.
    bool EndRecord() {
        const KindLayout& layout = Layout();
        for (size_t i = 0; i < layout.texts.size(); ++i) {
            const TextField& field = layout.texts[i];
            if (behindCount[i] == 0) continue;
            // A capacity of 40 and a text of 10 characters leave room for 30 bytes, copied to
            // start right after the tenth character.
            const size_t room = size_t(field.capacity - slot[field.offset]);
            if (behindCount[i] > room)
                return Fail(RecordPlace() + ".behind." + FieldKey(field),
                            std::to_string(behindCount[i]) + " bytes, at most " + std::to_string(room) +
                                " behind a text of " + std::to_string(slot[field.offset]) + " characters");
            std::memcpy(slot.data() + field.offset + 1 + slot[field.offset], behind[i], behindCount[i]);
        }
        for (size_t i = 0; i < layout.texts.size(); ++i)
            if (lengths[i] >= 0) slot[layout.texts[i].offset] = uint8_t(lengths[i]);
        if (records == 0) {
            // Records start one slot into the file, since slot 0 comes before them.
            batchOffset = layout.slotSize;
            // A batch is flushed as soon as it reaches kBatchBytes, so it exceeds that by less
            // than one slot and the reserved room is enough without growing.
            batch.reserve(kBatchBytes + layout.slotSize);
        }
        batch.insert(batch.end(), slot.begin(), slot.end());
        ++records;
        return batch.size() < kBatchBytes || FlushBatch();
    }

    // Makes the checks that had to wait for the kind, flushes the last records, and then writes
    // slot 0 and the trailing bytes. The sink gets offset 0 after higher offsets, so it must
    // accept writes out of order.
    bool EndDocument() {
        if (kind == kNoKind) return Fail("kind", "not given, and neither --kind nor the file's name tells it");
        const KindLayout& layout = Layout();
        if (slot0Count > layout.slotSize)
            return Fail("slot0", std::to_string(slot0Count) + " bytes, at most " + std::to_string(layout.slotSize));
        // A full slot of trailing bytes would be read back as one more slot, so at most one byte
        // less is allowed.
        if (trailingCount >= layout.slotSize)
            return Fail("trailing",
                        std::to_string(trailingCount) + " bytes, at most " + std::to_string(layout.slotSize - 1));
        if (!recordsGiven) return Fail("records", "not given (a file without records is \"records\": [])");
        if (!FlushBatch()) return false;
        uint64_t end = 0;
        // Records need a slot 0 in front of them even when none was given. With neither, the file
        // has no slot and the trailing bytes start at offset 0.
        if (records > 0 || slot0Given) {
            // Cuts the buffer from the largest slot size to this kind's, or makes it from nothing
            // when "slot0" was not given.
            slot0.resize(layout.slotSize);
            std::fill(slot0.begin() + std::ptrdiff_t(slot0Count), slot0.end(), uint8_t(0));
            if (!Hand(0, slot0.data(), slot0.size())) return false;
            // Two records put the trailing bytes at three slot sizes: slot 0 and the two behind
            // it.
            end = uint64_t(records + 1) * layout.slotSize;
        }
        return trailingCount == 0 || Hand(end, trailing.data(), trailingCount);
    }

    bool EndObject() override {
        // Read before the level is dropped, because afterwards Top() is the parent, and at the end
        // of the document there is none.
        const Frame frame = Top().frame;
        --depth;
        if (frame == kRecordFrame) {
            if (!EndRecord()) return false;
            // Top() is the records array by now, so this moves the place named in messages to the
            // next record.
            ++Top().index;
            return true;
        }
        if (frame == kTopFrame) return EndDocument();
        return true;
    }

    bool SyntaxError(const std::string& message) override {
        // What the reader read last may be a whole huge token.
        const char* lastRead = "; last read: '";
        const size_t read = message.find(lastRead);
        std::string shown = message;
        if (read != std::string::npos) {
            const size_t from = read + std::strlen(lastRead);
            // Leaves the closing quote out of the part to be cut, so it is still there behind the
            // shortened token.
            const size_t end = shown.size() > from && shown.back() == '\'' ? shown.size() - 1 : shown.size();
            shown = shown.substr(0, from) + Cut(shown.substr(from, end - from)) + shown.substr(end);
        }
        return Fail("not JSON", shown);
    }
};

}  // namespace

bool ExportJson(DataKind kind, const ByteSource& source, std::FILE* out, std::string& error) {
    const KindLayout& layout = LayoutOf(kind);
    std::vector<uint8_t> slot0(layout.slotSize), slot(layout.slotSize);
    size_t moved = 0;
    // A source that moves less than was asked is taken to be at its end, here and in the loop
    // below.
    if (!source(reinterpret_cast<char*>(slot0.data()), slot0.size(), moved, error)) return false;
    const bool wholeSlot0 = moved == layout.slotSize;
    // Data shorter than one slot has no slot 0; all of it is exported as trailing bytes.
    size_t trailingBytes = wholeSlot0 ? 0 : moved;
    std::string text = "{\n  \"kind\": \"";
    text += layout.word;
    text += "\",\n  \"records\": [";
    // Leaves room beyond the flush limit for the record that crosses it, so the buffer seldom has
    // to grow.
    text.reserve(kExportChunk + 65536);
    const auto flush = [&] {
        WriteText(out, text.data(), text.size());
        text.clear();
    };
    uint64_t records = 0;
    while (wholeSlot0 && !std::ferror(out)) {
        if (!source(reinterpret_cast<char*>(slot.data()), slot.size(), moved, error)) return false;
        if (moved < layout.slotSize) {
            // This is 0 when the data ends exactly on a slot boundary, and then no "trailing" is
            // written.
            trailingBytes = moved;
            break;
        }
        ++records;
        text += records == 1 ? "\n" : ",\n";
        AppendRecord(text, layout, slot.data());
        if (text.size() >= kExportChunk) flush();
    }
    // True says only that the source was read without error; a failed write is left for the caller
    // to find with ferror on `out`.
    if (std::ferror(out)) return true;
    text += records > 0 ? "\n  ]" : "]";
    // Slot 0 is named when it is not blank, or when it is the only slot (an
    // empty "records" alone stands for a file with no slot at all).
    if (wholeSlot0) {
        const uint8_t* end = NonZeroEnd(slot0.data(), slot0.data() + slot0.size());
        if (end != slot0.data() || records == 0) {
            text += ",\n  \"slot0\": \"";
            // Stops at the last byte that is not zero, as import fills the rest of the slot with
            // zeros.
            AppendHex(text, slot0.data(), size_t(end - slot0.data()));
            text += '"';
        }
    }
    if (trailingBytes > 0) {
        text += ",\n  \"trailing\": \"";
        // The incomplete read went into `slot`, or into `slot0` when even the first slot was not
        // whole.
        AppendHex(text, wholeSlot0 ? slot.data() : slot0.data(), trailingBytes);
        text += '"';
    }
    text += "\n}\n";
    flush();
    return true;
}

bool ImportJson(const TextSource& source, DataKind& kind, const FileSink& sink, std::string& error) {
    // Must be empty at the start, because Fail keeps a message that is already there.
    error.clear();
    JsonText text(source);
    FormReader reader(kind, sink, error);
    bool read = false;
    try {
        read = ReadJson(text, reader);
    } catch (const std::bad_alloc&) {
        // The parser and the buffers can both run out of memory on huge input; this turns the
        // exception into an ordinary failure with a message.
        error = "out of memory";
        return false;
    }
    // A source that fails makes the JSON seem to end early, so the parser's complaint is replaced
    // by the real cause. A sink failure stopped the reading itself, so its message stays.
    if (!text.error.empty() && !reader.sinkFailed) {
        error = text.error;  // the text itself was bad or could not be read: it ended there
        return false;
    }
    if (read) return true;
    // The reading failed without an event leaving a message, so one is supplied and the caller
    // never gets false with an empty `error`.
    if (error.empty()) error = "not JSON: the text ends early";
    return false;
}

// Runs ImportJson on memory at both ends: the source copies out the next part of `json`, and the
// sink builds the file image in `bytes`.
bool ImportJsonText(const std::string& json, DataKind& kind, std::string& bytes, std::string& error) {
    size_t taken = 0;
    bytes.clear();
    return ImportJson(
        [&](char* buffer, size_t capacity, size_t& count, std::string&) {
            // Gives 0 once the whole string was taken, which marks the end of the text.
            count = std::min(capacity, json.size() - taken);
            std::memcpy(buffer, json.data() + taken, count);
            taken += count;
            return true;
        },
        kind,
        [&](uint64_t offset, const uint8_t* data, size_t count, std::string&) {
            // Grows but never shrinks. The first batch lands one slot in, so the resize leaves
            // zeros in front of it, and slot 0 later overwrites them without changing the size.
            if (bytes.size() < offset + count) bytes.resize(size_t(offset + count), '\0');
            std::memcpy(bytes.data() + offset, data, count);
            return true;
        },
        error);
}
