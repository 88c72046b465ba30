// A growing list of plain records, as std::vector keeps them, that can also be extended by a run
// of records left for the caller to write: the per-vertex lists of a frame grow by a whole vertex
// load at a time, and filling the run twice (once with zeros) would cost as much as writing it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace Tessera {

template <class T>
class RecordList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    RecordList() = default;
    RecordList(const RecordList& other) { *this = other; }
    RecordList(RecordList&& other) noexcept { swap(other); }
    RecordList& operator=(const RecordList& other) {
        if (this != &other) {
            clear();
            std::memcpy(append(other.count), other.records, other.count * sizeof(T));
        }
        return *this;
    }
    RecordList& operator=(RecordList&& other) noexcept {
        swap(other);
        return *this;
    }
    RecordList(std::initializer_list<T> values) { insert(end(), values); }
    RecordList& operator=(std::initializer_list<T> values) {
        clear();
        insert(end(), values);
        return *this;
    }
    ~RecordList() { release(records); }

    friend bool operator==(const RecordList& a, const RecordList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    size_t capacity() const { return room; }
    T* data() { return records; }
    const T* data() const { return records; }
    T& operator[](size_t i) { return records[i]; }
    const T& operator[](size_t i) const { return records[i]; }
    T& back() { return records[count - 1]; }
    const T& back() const { return records[count - 1]; }
    T* begin() { return records; }
    T* end() { return records + count; }
    const T* begin() const { return records; }
    const T* end() const { return records + count; }

    void clear() { count = 0; }
    void reserve(size_t wanted) {
        if (wanted + Slack > room) reallocate(wanted + Slack);
    }
    // Room for n more records after the last, which the caller writes: their contents are
    // undefined until then. Past the room asked for there are always 16 bytes more that the
    // list's own writes may fill, so that runs are written in whole 16-byte blocks.
    T* append(size_t n) {
        if (count + n + Slack > room) reallocate(std::max(count + n + Slack, room + room / 2));
        T* run = records + count;
        count += n;
        return run;
    }
    void append(size_t n, const T& value) {
        T* run = append(n);
        if constexpr (sizeof(T) <= 8 && 16 % sizeof(T) == 0) {
            constexpr size_t PerBlock = 16 / sizeof(T);
            T block[PerBlock];
            std::fill_n(block, PerBlock, value);
            for (size_t i = 0; i < n; i += PerBlock) std::memcpy(run + i, block, 16);
        } else {
            std::fill_n(run, n, value);
        }
    }
    void push_back(const T& value) {
        // A reference into the list itself stays valid across the growth.
        const T copy = value;
        *append(1) = copy;
    }
    // New records are value-initialised (zero for numbers), as std::vector makes them.
    void resize(size_t n) { resize(n, T()); }
    void resize(size_t n, const T& value) {
        if (n > count) {
            append(n - count, value);
        } else {
            count = n;
        }
    }
    void assign(size_t n, const T& value) {
        clear();
        append(n, value);
    }
    // Appending only: `at` must be end(). The run may come from the list itself.
    T* insert(const T* at, const T* first, const T* last) {
        const size_t offset = size_t(at - records), n = size_t(last - first);
        const bool own = !std::less<const T*>()(first, records) && std::less<const T*>()(first, records + count);
        const size_t from = own ? size_t(first - records) : 0;
        T* run = append(n);
        std::memmove(run, own ? records + from : first, n * sizeof(T));
        return records + offset;
    }
    T* insert(const T* at, std::initializer_list<T> values) { return insert(at, values.begin(), values.end()); }

    void swap(RecordList& other) noexcept {
        std::swap(records, other.records);
        std::swap(count, other.count);
        std::swap(room, other.room);
    }

private:
    static void release(T* pointer) { ::operator delete(pointer, std::align_val_t(alignof(T))); }
    void reallocate(size_t wanted) {
        T* grown = static_cast<T*>(::operator new(wanted * sizeof(T), std::align_val_t(alignof(T))));
        if (count != 0) std::memcpy(grown, records, count * sizeof(T));
        release(records);
        records = grown;
        room = wanted;
    }

    static constexpr size_t Slack = (16 + sizeof(T) - 1) / sizeof(T);

    T* records = nullptr;
    size_t count = 0;
    size_t room = 0;
};

} // namespace Tessera
