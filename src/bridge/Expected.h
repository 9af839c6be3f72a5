/*
 * Keeps a value or an error in one variant, whose index tells which: 0 for the value, 1 for the
 * error.
 */
#pragma once

#include <utility>
#include <variant>

namespace pelu {

// A value or the reason there is none; failures cross module borders as values.
template <class T, class E> class Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // Throws std::bad_variant_access when an error is held, so check hasValue() first.
    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    // Throws likewise when a value is held.
    const E& error() const { return std::get<1>(state_); }

    const T* operator->() const { return &std::get<0>(state_); }
    const T& operator*() const& { return value(); }

    bool operator==(const Expected&) const = default;

private:
    std::variant<T, E> state_;
};

} // namespace pelu
