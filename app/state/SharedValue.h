#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <memory>

namespace corvane {

// A value several holders share and nobody changes once it is made: a copy costs a count, the
// last holder to let go frees it wherever that runs, and a holder tells a new value from the one
// it has by its address before it compares contents. Reads like the value itself.
template <class T> class SharedValue {
public:
    SharedValue() = default;
    SharedValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}
    template <class Item>
        requires std::constructible_from<T, std::initializer_list<Item>>
    SharedValue(std::initializer_list<Item> items) : SharedValue(T(items)) {}

    const T& get() const { return value_ ? *value_ : none(); }
    operator const T&() const { return get(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    auto size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    decltype(auto) operator[](std::size_t index) const { return get()[index]; }

    // The one value itself, not only an equal one.
    bool isSameAs(const SharedValue& other) const { return value_ == other.value_; }
    bool operator==(const SharedValue& other) const { return isSameAs(other) || get() == other.get(); }

private:
    static const T& none() {
        static const T empty{};
        return empty;
    }

    std::shared_ptr<const T> value_;
};

} // namespace corvane
