/*
 * Iterates over an array of shared pointers while handing out the values they point to. It keeps a
 * plain pointer to the current slot: moving, comparing and subtracting work on that position, and
 * only access goes through the shared pointer, so walking changes no reference counts.
 */
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>

namespace corvane {

// Walks a run of shared values as the values themselves: a list of shared records reads like a
// list of records.
template <class Value> class SharedIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const Value*;
    using reference = const Value&;

    SharedIterator() = default;
    // Owns nothing: the array must stay in place while the iterator is in use.
    explicit SharedIterator(const std::shared_ptr<const Value>* at) : at_(at) {}
    // The slot must hold a record; an empty shared pointer can't be dereferenced.
    reference operator*() const { return **at_; }
    pointer operator->() const { return at_->get(); }
    reference operator[](difference_type offset) const { return *at_[offset]; }
    SharedIterator& operator++() {
        ++at_;
        return *this;
    }
    SharedIterator operator++(int) {
        SharedIterator before = *this;
        ++at_;
        return before;
    }
    SharedIterator& operator--() {
        --at_;
        return *this;
    }
    SharedIterator operator--(int) {
        SharedIterator before = *this;
        --at_;
        return before;
    }
    SharedIterator& operator+=(difference_type offset) {
        at_ += offset;
        return *this;
    }
    SharedIterator& operator-=(difference_type offset) {
        at_ -= offset;
        return *this;
    }
    friend SharedIterator operator+(SharedIterator iterator, difference_type offset) {
        return iterator += offset;
    }
    friend SharedIterator operator+(difference_type offset, SharedIterator iterator) {
        return iterator += offset;
    }
    friend SharedIterator operator-(SharedIterator iterator, difference_type offset) {
        return iterator -= offset;
    }
    friend difference_type operator-(const SharedIterator& a, const SharedIterator& b) {
        return a.at_ - b.at_;
    }
    // Compares positions, not records, so two slots sharing one record are still different places.
    auto operator<=>(const SharedIterator&) const = default;

private:
    // Null after default construction: such iterators equal each other but must not be
    // dereferenced.
    const std::shared_ptr<const Value>* at_ = nullptr;
};

} // namespace corvane
