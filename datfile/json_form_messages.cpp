/*
 * Turns the import's position into the words of an error message: where the next value stands,
 * what may come there, why a key is refused. The place functions look at the innermost open level,
 * add the number of the record being read, and take key names from the tables of the place's kind.
 * They change nothing, so the place must still stand where the fault was found.
 */
#include "json_form_messages.h"

#include <cstdio>

std::string RecordPlaceText(const FormPlace& place) { return "records[" + std::to_string(place.records) + "]"; }

std::string PlaceText(const FormPlace& place) {
    if (place.depth == 0) return "the top level";
    const FormLevel& level = TopLevel(place);
    const FormKeys& keys = FormKeysOf(place.kind);
    switch (level.frame) {
        // keyNumber starts at -1, which as size_t would index far past the table, so inside an
        // object a key must have been set before its place is asked for.
        case kTopFrame: return keys.top[size_t(level.keyNumber)];
        case kRecordsFrame: return "records[" + std::to_string(level.index) + "]";
        case kRecordFrame: return RecordPlaceText(place) + "." + RecordKeyHere(place).name;
        // With 3 records read whole and 2 lines taken, this gives "records[3].lines[2]": both
        // counts start at 0, so they name the element now due.
        case kLinesFrame: return RecordPlaceText(place) + ".lines[" + std::to_string(level.index) + "]";
        case kBehindFrame: return RecordPlaceText(place) + ".behind." + keys.textNames[size_t(level.keyNumber)];
        case kLengthFrame: return RecordPlaceText(place) + ".length." + keys.textNames[size_t(level.keyNumber)];
    }
    return "";
}

std::string NeededText(const FormPlace& place) {
    if (place.depth == 0) return "an object";
    const FormLevel& level = TopLevel(place);
    switch (level.frame) {
        case kTopFrame:
            if (level.keyNumber == kRecordsKey) return "an array";
            if (level.keyNumber == kKindKey) return "a string";
            return "a hex string";
        case kRecordsFrame: return "an object";
        case kRecordFrame:
            switch (RecordKeyHere(place).role) {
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

std::string KeyPlaceText(const FormPlace& place, const JsonValue& key) {
    std::string prefix;
    switch (TopLevel(place).frame) {
        case kTopFrame: break;
        case kRecordFrame: prefix = RecordPlaceText(place) + "."; break;
        case kBehindFrame: prefix = RecordPlaceText(place) + ".behind."; break;
        // Arrays have no keys, so the only frame left here is "length".
        default: prefix = RecordPlaceText(place) + ".length."; break;
    }
    return prefix + CutValue(key);
}

std::string UnknownKeyText(const FormPlace& place) {
    const FormFrame frame = TopLevel(place).frame;
    // In "behind" and "length" the keys are the text fields' names, and the message does not list
    // them.
    if (frame != kTopFrame && frame != kRecordFrame) return "no such text field";
    std::string message = "unknown field; known here: ";
    const std::vector<const char*>& known = KeysHere(place);
    for (size_t i = 0; i < known.size(); ++i) message += std::string(i > 0 ? ", " : "") + known[i];
    return message;
}

std::string FaultText(const std::string& at, const char* message) { return at + ": " + message; }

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
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(uint8_t(c)));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}
