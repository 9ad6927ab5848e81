// DecodeKey on arbitrary bytes, whole and in chunks as reads from a terminal
// or a pipe would deliver them; from a keyboard each chunk is one burst.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "key_decoder.h"

namespace {

constexpr int kLongestKey = 32;  // longer sequences are swallowed in pieces of this size

// One call, with the invariants every result must keep.
DecodedKey Decode(const uint8_t* bytes, int count, bool final, int burst) {
    DecodedKey key = DecodeKey(bytes, count, final, burst);
    FUZZ_CHECK(key.consumed >= 0 && key.consumed <= count, "consumed %d of %d", key.consumed, count);
    FUZZ_CHECK(key.consumed <= kLongestKey, "consumed %d", key.consumed);
    FUZZ_CHECK(!final || key.consumed > 0, "final decode of %d bytes consumed nothing", count);
    FUZZ_CHECK(key.resultCount >= 0 && key.resultCount <= 2, "resultCount %d", key.resultCount);
    FUZZ_CHECK(key.consumed > 0 || key.resultCount == 0, "results without consuming");
    // A lone 0 would make the next key be taken as an extended code.
    FUZZ_CHECK(key.resultCount != 1 || key.results[0] != 0, "single result 0");
    FUZZ_CHECK(key.resultCount != 2 || (key.results[0] == 0 && key.results[1] != 0),
               "two-part key %d,%d", key.results[0], key.results[1]);
    if (!final && key.consumed > 0) {
        // Not waiting means the decision is already final.
        DecodedKey sure = DecodeKey(bytes, count, true, burst);
        FUZZ_CHECK(sure.consumed == key.consumed && sure.resultCount == key.resultCount &&
                       (key.resultCount < 1 || sure.results[0] == key.results[0]) &&
                       (key.resultCount < 2 || sure.results[1] == key.results[1]),
                   "final=false gave consumed %d, final=true consumed %d", key.consumed, sure.consumed);
    }
    return key;
}

void Append(std::vector<uint8_t>& keys, const DecodedKey& key) {
    for (int i = 0; i < key.resultCount; ++i) keys.push_back(key.results[i]);
}

// Input not yet decoded; from a keyboard, which of its bytes began a read.
struct Pending {
    std::vector<uint8_t> bytes;
    std::vector<bool> burstStart;
    bool keyboard = false;
};

// The burst length the console passes for the key at `start`.
int BurstAt(const Pending& pending, size_t start) {
    if (!pending.keyboard) return 0;
    size_t length = 1;
    while (start + length < pending.bytes.size() && length < size_t(kLongestKey) && !pending.burstStart[start + length])
        ++length;
    return int(length);
}

// Decodes the front of pending like the console: with final false until it
// waits, or with final true until nothing is left.
void DecodePending(Pending& pending, bool final, std::vector<uint8_t>& keys) {
    size_t start = 0;
    int steps = 0;
    while (start < pending.bytes.size()) {
        DecodedKey key = Decode(pending.bytes.data() + start, int(pending.bytes.size() - start), final,
                                BurstAt(pending, start));
        if (key.consumed == 0) break;
        start += size_t(key.consumed);
        Append(keys, key);
        ++steps;
        FUZZ_CHECK(steps <= int(pending.bytes.size()), "more steps than bytes");
    }
    pending.bytes.erase(pending.bytes.begin(), pending.bytes.begin() + long(start));
    pending.burstStart.erase(pending.burstStart.begin(), pending.burstStart.begin() + long(start));
    FUZZ_CHECK(!final || pending.bytes.empty(), "final decode left %zu bytes", pending.bytes.size());
}

// Feeds data in chunks of the given sizes (cycled). After a chunk marked in
// pauses the rest of the sequence never comes: everything pending is decoded final.
std::vector<uint8_t> DecodeChunked(const uint8_t* data, size_t size, const std::vector<int>& chunks,
                                   const std::vector<bool>& pauses, bool keyboard = false) {
    Pending pending;
    pending.keyboard = keyboard;
    std::vector<uint8_t> keys;
    size_t at = 0;
    for (size_t n = 0; at < size; ++n) {
        size_t take = size_t(chunks[n % chunks.size()]);
        if (take > size - at) take = size - at;
        pending.bytes.insert(pending.bytes.end(), data + at, data + at + take);
        for (size_t i = 0; i < take; ++i) pending.burstStart.push_back(i == 0);
        at += take;
        DecodePending(pending, false, keys);
        if (!pauses.empty() && pauses[n % pauses.size()]) DecodePending(pending, true, keys);
    }
    DecodePending(pending, true, keys);
    return keys;
}

// Chunk sizes and pauses drawn from the input itself, so each input replays the same way.
uint64_t Hash(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211u;
    return h;
}

uint64_t Next(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Pending bytes;
    bytes.bytes.assign(data, data + size);
    bytes.burstStart.assign(size, false);

    std::vector<uint8_t> whole;
    DecodePending(bytes, true, whole);

    // Without pauses the keys do not depend on how the bytes were split,
    // one at a time or in random pieces.
    std::vector<uint8_t> single = DecodeChunked(data, size, {1}, {});
    FUZZ_CHECK(single == whole, "byte-by-byte gave %zu keys, the whole buffer %zu", single.size(), whole.size());

    uint64_t state = Hash(data, size) | 1;
    std::vector<int> chunks;
    std::vector<bool> pauses;
    for (int i = 0; i < 7; ++i) {
        chunks.push_back(1 + int(Next(state) % 40));
        pauses.push_back(Next(state) % 4 == 0);
    }
    std::vector<uint8_t> pieces = DecodeChunked(data, size, chunks, {});
    FUZZ_CHECK(pieces == whole, "chunked gave %zu keys, the whole buffer %zu", pieces.size(), whole.size());

    // With pauses only the invariants hold.
    DecodeChunked(data, size, chunks, pauses);
    DecodeChunked(data, size, {1}, {true});

    // From a keyboard: a byte read on its own never pairs with the next, so
    // one byte per read gives what a pipe gives; bursts only keep the invariants.
    std::vector<uint8_t> keyed = DecodeChunked(data, size, {1}, {}, true);
    FUZZ_CHECK(keyed == whole, "keyboard byte by byte gave %zu keys, a pipe %zu", keyed.size(), whole.size());
    DecodeChunked(data, size, chunks, {}, true);
    DecodeChunked(data, size, chunks, pauses, true);
    DecodeChunked(data, size, {int(size)}, {}, true);
    return 0;
}
