// The import: the JSON form read into a data file, record by record.
#include "json_form.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "json_form_messages.h"
#include "json_form_state.h"
#include "json_numbers.h"
#include "json_reader.h"
#include "json_record.h"
#include "json_text.h"
#include "riddle_record.h"

namespace {

constexpr size_t kMostRecords = 32767;   // the most the editors reach (16-bit counters)
// A full batch goes out once it reaches this size, so it may exceed it by less than one slot.
constexpr size_t kBatchBytes = 1 << 18;  // records handed to the sink at a time

// The events of the JSON reader, read as the JSON form. It knows at every
// point which value may come and refuses anything else at once (so nothing
// nests deeper than the form), refuses a key given twice, and hands on the
// records in batches once each is whole. Past a refusal the reader reads on
// for the syntax alone, so that a text that is no JSON is told as such.
struct FormReader : JsonEvents {
    FormReader(DataKind& k, const FileSink& s, std::string& e) : kind(k), sink(s), error(e) { place.kind = k; }

    // The caller's own variable: kNoKind on entry leaves the choice to the text's "kind" key,
    // which then sets it. place.kind is kept equal to it, since the layout is looked up through
    // place.
    DataKind& kind;
    const FileSink& sink;
    // Empty means that nothing has been refused yet; Fail relies on this to keep the first
    // message.
    std::string& error;
    // Set when the sink refuses bytes. From then on the sink's own message must stand, so neither
    // a syntax error nor a text error may replace it.
    bool sinkFailed = false;
    FormPlace place;

    bool recordsGiven = false;
    std::vector<uint8_t> slot0, trailing;  // the first slotSize bytes of each
    // Compared with the slot size only in EndDocument, because the kind may still be unknown when
    // these values are read.
    size_t slot0Count = 0, trailingCount = 0;
    bool slot0Given = false;
    RecordBuild record;
    RecordBatch batch;

    // Returns false in every case, so that an event can refuse and stop in one return statement.
    bool Fail(const std::string& at, const std::string& message) {
        if (error.empty()) error = at + ": " + message;
        return false;
    }
    // A message of a fixed text, put together elsewhere: the text stays
    // whole in the program rather than in pieces stored by the optimizer.
    bool Fail(const std::string& at, const char* message) {
        if (error.empty()) error = FaultText(at, message);
        return false;
    }

    const KindLayout& Layout() const { return LayoutOf(place.kind); }

    bool Unexpected(const char* given) { return Fail(PlaceText(place), NeededText(place) + " is needed, not " + given); }

    // The bytes of a hex value at the place, the first `capacity` into `bytes`.
    bool Hex(const JsonValue& value, uint8_t* bytes, size_t capacity, size_t& count) {
        if (BytesOfHexValue(value, bytes, capacity, count)) return true;
        return Fail(PlaceText(place), "not a hex string (two digits a byte)");
    }

    bool Text(const TextField& field, const JsonValue& value) {
        std::string problem;
        return PutText(record, field, value, problem) || Fail(PlaceText(place), problem);
    }

    bool Kind(const JsonValue& value) {
        DataKind named = kNoKind;
        if (ValueIs(value, "level")) named = kLevelFile;
        if (ValueIs(value, "riddles")) named = kRiddleFile;
        if (named == kNoKind) return Fail(PlaceText(place), Quoted(CutValue(value)) + " is neither \"level\" nor \"riddles\"");
        // A kind already settled by the caller is not overridden: a text that says "level" is
        // refused when a riddle file is to be made.
        if (kind != kNoKind && named != kind)
            return Fail(PlaceText(place), Quoted(CutValue(value)) + ", but the file to make is a " + LayoutOf(kind).fileWord);
        kind = place.kind = named;
        return true;
    }

    bool TopString(const FormLevel& level, const JsonValue& value) {
        // The key read last decides what the string means. The "records" key has no case here, so
        // a string given for it is refused below.
        switch (level.keyNumber) {
            case kKindKey: return Kind(value);
            case kSlot0Key:
                slot0Given = true;
                slot0.resize(sizeof(RiddleRecord));  // the largest slot: the kind may come later
                return Hex(value, slot0.data(), slot0.size(), slot0Count);
            case kTrailingKey:
                trailing.resize(sizeof(RiddleRecord));
                return Hex(value, trailing.data(), trailing.size(), trailingCount);
        }
        return Unexpected("a string");
    }

    // A whole number at the place; `beyond` holds it when it is past
    // int64_t's reach.
    bool Whole(int64_t number, const uint64_t* beyond) {
        // The order matters: first whether a number may stand here at all, then whether the field
        // can have a length byte, and only then its range.
        if (!NumberHere(place)) return Unexpected("a number");
        if (!LengthByteHere(place)) return Fail(PlaceText(place), "no length byte is above this field's 255");
        const NumberRange range = RangeHere(place);
        // With beyond set, number is just a placeholder 0 that could pass the range check, so
        // beyond has to be tested first.
        if (beyond != nullptr || number < range.low || number > range.high)
            return Fail(PlaceText(place),
                        OutsideText(beyond != nullptr ? std::to_string(*beyond) : std::to_string(number), range));
        const FormLevel& level = TopLevel(place);
        // A length byte is only noted in the record, under its field's index; other numbers are
        // put into the record at once. The narrowing to int32_t relies on the range check above.
        if (range.lengthByte) record.lengths[size_t(level.keyNumber)] = int(number);
        else PutNumber(record, *RecordKeyHere(place).number, int32_t(number));
        return true;
    }

    // ---- the events of the JSON reader
    bool Null() override { return Unexpected("null"); }
    bool Boolean(bool) override { return Unexpected("a boolean"); }
    bool Integer(int64_t number) override { return Whole(number, nullptr); }
    bool Unsigned(uint64_t number) override { return Whole(0, &number); }
    bool OtherNumber(const JsonValue& written, bool whole) override {
        // Refused either way, since only whole numbers within range are stored. The test just
        // picks the message: a wrong type where no number belongs, or else what is wrong with this
        // number.
        if (!NumberHere(place)) return Unexpected("a number");
        return Fail(PlaceText(place), OtherNumberText(written, whole, RangeHere(place)));
    }

    bool String(const JsonValue& value) override {
        // At depth 0 no frame is open yet, so TopLevel must not be asked.
        if (place.depth == 0) return Unexpected("a string");
        FormLevel& level = TopLevel(place);
        switch (level.frame) {
            case kTopFrame: return TopString(level, value);
            case kRecordFrame: {
                const RecordKey& key = RecordKeyHere(place);
                if (key.role != kTextKey) return Unexpected("a string");
                return Text(*key.text, value);
            }
            case kLinesFrame: {
                // index counts the lines taken so far and directly picks the entry of texts, so a
                // riddle's lines must come first in its layout. The limit is tested before that
                // entry is read.
                if (level.index >= size_t(kRiddleLines))
                    return Fail(RecordPlaceText(place) + ".lines", std::to_string(kRiddleLines + 1) +
                                                                       " lines or more, at most " +
                                                                       std::to_string(kRiddleLines));
                if (!Text(Layout().texts[level.index], value)) return false;
                ++level.index;
                return true;
            }
            case kBehindFrame: {
                // Inside "behind" the key's number is the index of the text field whose hidden
                // bytes follow.
                const size_t field = size_t(level.keyNumber);
                return Hex(value, record.behind[field], sizeof record.behind[field], record.behindCount[field]);
            }
            default: return Unexpected("a string");
        }
    }

    bool StartObject() override {
        // The outermost value must be an object: the string, number and array events all refuse at
        // depth 0.
        if (place.depth == 0) {
            PushFrame(place, kTopFrame);
            return true;
        }
        const FormLevel& level = TopLevel(place);
        if (level.frame == kRecordsFrame) {
            // A record cannot be built without its layout, so the kind must be known by now. An
            // empty "records" array never gets here, and "kind" may then follow it.
            if (kind == kNoKind)
                return Fail("kind", "not given before the records, and neither --kind nor the file's name tells it");
            // place.records counts finished records, so with 32767 done the next one is refused
            // before it is started.
            if (place.records >= kMostRecords)
                return Fail("records", std::to_string(kMostRecords + 1) + " records or more, at most " +
                                           std::to_string(kMostRecords) + " (the most the editors reach)");
            StartRecord(record, Layout());
            PushFrame(place, kRecordFrame);
            return true;
        }
        // Outside a record no key takes an object, and kTextKey merely stands for that: it matches
        // neither role below and so leads to the refusal.
        const KeyRole role = level.frame == kRecordFrame ? RecordKeyHere(place).role : kTextKey;
        if (role == kBehindKey || role == kLengthKey) {
            PushFrame(place, role == kBehindKey ? kBehindFrame : kLengthFrame);
            return true;
        }
        return Unexpected("an object");
    }

    bool StartArray() override {
        if (place.depth > 0) {
            const FormLevel& level = TopLevel(place);
            if (level.frame == kTopFrame && level.keyNumber == kRecordsKey) {
                // Set when the array opens, so that an empty "records": [] counts as given.
                recordsGiven = true;
                PushFrame(place, kRecordsFrame);
                return true;
            }
            if (level.frame == kRecordFrame && RecordKeyHere(place).role == kLinesKey) {
                PushFrame(place, kLinesFrame);
                return true;
            }
        }
        return Unexpected("an array");
    }

    bool EndArray() override {
        // Nothing is checked on closing: a "lines" array with fewer lines than the riddle can hold
        // is accepted.
        --place.depth;
        return true;
    }

    // A key of the open object: known here, and not given before.
    bool Key(const JsonValue& name) override {
        FormLevel& level = TopLevel(place);
        const int number = KeyNumber(place, name);
        if (number < 0) return Fail(KeyPlaceText(place, name), UnknownKeyText(place));
        // One bit for each key of the open object: key number 3 uses bit value 8, and meeting it
        // again finds that bit set. Key numbers must therefore stay below 32.
        const uint32_t bit = uint32_t(1) << number;
        if ((level.seen & bit) != 0) return Fail(KeyPlaceText(place, name), "given twice");
        level.seen |= bit;
        // The value that follows is read by this number, so it is set only once the key has been
        // accepted.
        level.keyNumber = number;
        return true;
    }

    bool Hand(uint64_t offset, const uint8_t* bytes, size_t count) {
        // The sink writes its message into error itself, so Fail is not used here; the flag tells
        // this failure from a refusal of the text.
        if (sink(offset, bytes, count, error)) return true;
        sinkFailed = true;
        return false;
    }

    bool FlushBatch() {
        if (batch.bytes.empty()) return true;
        const bool handed = Hand(batch.offset, batch.bytes.data(), batch.bytes.size());
        // Moves on by what was handed over, so the next batch continues where this one ended.
        batch.offset += batch.bytes.size();
        batch.bytes.clear();
        return handed;
    }

    bool EndRecord() {
        const KindLayout& layout = Layout();
        const TextField* field = nullptr;
        std::string problem;
        // Checks that need the whole record wait until here, since its keys may come in any order.
        if (!FinishRecord(record, layout, field, problem))
            return Fail(RecordPlaceText(place) + ".behind." + FieldKey(*field), problem);
        if (place.records == 0) {
            // Records start at the second slot; slot 0 is written last, in EndDocument. The
            // reserve covers a batch just under the limit plus one more slot, so the buffer need
            // not grow again.
            batch.offset = layout.slotSize;
            batch.bytes.reserve(kBatchBytes + layout.slotSize);
        }
        batch.bytes.insert(batch.bytes.end(), record.slot.begin(), record.slot.end());
        ++place.records;
        return batch.bytes.size() < kBatchBytes || FlushBatch();
    }

    // Runs when the outermost object closes and makes the checks that depend on the kind or on
    // keys that may come last. The remaining records go out first, then slot 0, then the trailing
    // bytes.
    bool EndDocument() {
        if (kind == kNoKind) return Fail("kind", "not given, and neither --kind nor the file's name tells it");
        const KindLayout& layout = Layout();
        if (slot0Count > layout.slotSize)
            return Fail("slot0", std::to_string(slot0Count) + " bytes, at most " + std::to_string(layout.slotSize));
        // A whole slot's worth of trailing bytes would read back as another record, so at most one
        // byte less is allowed.
        if (trailingCount >= layout.slotSize)
            return Fail("trailing",
                        std::to_string(trailingCount) + " bytes, at most " + std::to_string(layout.slotSize - 1));
        if (!recordsGiven) return Fail("records", "not given (a file without records is \"records\": [])");
        if (!FlushBatch()) return false;
        uint64_t end = 0;
        if (place.records > 0 || slot0Given) {
            // Brings the buffer to this kind's slot size, whether it was sized for the largest
            // slot or is still empty. Bytes not given become zero, so records without a "slot0"
            // get a blank one in front.
            slot0.resize(layout.slotSize);
            std::fill(slot0.begin() + std::ptrdiff_t(slot0Count), slot0.end(), uint8_t(0));
            if (!Hand(0, slot0.data(), slot0.size())) return false;
            // Slot 0 counts too: after two records the trailing bytes start at three slot sizes.
            // With neither records nor "slot0", end stays 0 and the trailing bytes are the whole
            // file.
            end = uint64_t(place.records + 1) * layout.slotSize;
        }
        return trailingCount == 0 || Hand(end, trailing.data(), trailingCount);
    }

    bool EndObject() override {
        // Read before the pop, which makes the enclosing frame the top one.
        const FormFrame frame = TopLevel(place).frame;
        --place.depth;
        if (frame == kRecordFrame) {
            if (!EndRecord()) return false;
            // The top is now the "records" array again, whose index moves on to the next record.
            ++TopLevel(place).index;
            return true;
        }
        if (frame == kTopFrame) return EndDocument();
        return true;
    }

    // Past a refusal the rest is read for its syntax, unless the file could
    // not be written.
    bool ReadOn() override { return !sinkFailed; }

    // No JSON: that is what the message tells, whatever was refused before.
    void SyntaxError(const std::string& message) override {
        // Replaces an earlier refusal on purpose, unlike Fail, which keeps the first message.
        if (!sinkFailed) error = "not JSON: " + message;
    }
};

}  // namespace

// Reads the text and hands the file to sink in pieces as it goes. Batches may already have gone
// out when a later part is refused, so on false the caller must discard whatever the sink
// received.
bool ImportJson(const TextSource& source, DataKind& kind, const FileSink& sink, std::string& error) {
    error.clear();
    JsonText text(source);
    FormReader reader(kind, sink, error);
    bool read = false;
    try {
        read = ReadJson(text, reader);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    // A fault in the text source outranks what the reader made of the shortened text, but not a
    // failed write, whose message is already in error.
    if (!text.error.empty() && !reader.sinkFailed) {
        error = text.error;  // the text itself was bad or could not be read: it ended there
        return false;
    }
    if (read) return true;
    // The reading stopped without any event or source giving a reason.
    if (error.empty()) error = "not JSON: the text ends early";
    return false;
}

// Runs the same import wholly in memory. When it returns false, bytes may hold part of a file, and
// kind may have been set from the text.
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
            // Pieces do not come in file order. The first batch lands one slot in, and the gap
            // before it is filled with zeros until slot 0 arrives and overwrites them; a later
            // piece never shortens the string.
            if (bytes.size() < offset + count) bytes.resize(size_t(offset + count), '\0');
            std::memcpy(bytes.data() + offset, data, count);
            return true;
        },
        error);
}
