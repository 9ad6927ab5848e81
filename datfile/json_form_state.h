// Where the import stands in the JSON form: the arrays and objects open
// around the value that comes next, and the keys each object may hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data_kind.h"
#include "json_value.h"

enum FormFrame { kTopFrame, kRecordsFrame, kRecordFrame, kLinesFrame, kBehindFrame, kLengthFrame };
enum TopKey { kKindKey, kRecordsKey, kSlot0Key, kTrailingKey };
enum KeyRole { kTextKey, kLinesKey, kNumberKey, kBehindKey, kLengthKey };

// A key a record may hold, with what it names.
struct RecordKey {
    const char* name;
    KeyRole role;
    const TextField* text;      // for kTextKey
    const NumberField* number;  // for kNumberKey
};

// What a kind's objects may hold, by key: made once.
struct FormKeys {
    std::vector<const char*> top;       // "kind", "records", "slot0", "trailing"
    std::vector<RecordKey> record;      // named texts, "lines", numbers, "behind", "length"
    std::vector<const char*> recordNames;
    std::vector<std::string> textNames;  // by text field, for "behind" and "length": "name", "lines[2]"
    std::vector<const char*> textNameList;
};

const FormKeys& FormKeysOf(DataKind kind);

// An open array or object of the form.
struct FormLevel {
    FormFrame frame = kTopFrame;
    uint32_t seen = 0;  // the keys given so far, by their number
    int keyNumber = -1;
    size_t index = 0;  // of the next element of an array
};

// The form nests four levels deep at most: the top, the records, a record,
// and its lines, "behind" or "length".
struct FormPlace {
    DataKind kind = kNoKind;  // kNoKind until the name, --kind or "kind" tells it
    FormLevel levels[4];
    size_t depth = 0;
    size_t records = 0;  // the records read whole: the number of the one being read
};

FormLevel& TopLevel(FormPlace& place);
const FormLevel& TopLevel(const FormPlace& place);
void PushFrame(FormPlace& place, FormFrame frame);

// The key of the innermost record the last key named.
const RecordKey& RecordKeyHere(const FormPlace& place);

// The keys the innermost object may hold.
const std::vector<const char*>& KeysHere(const FormPlace& place);

// The number of `name` among KeysHere, or -1.
int KeyNumber(const FormPlace& place, const JsonValue& name);

// Whether a number may come next.
bool NumberHere(const FormPlace& place);
