#pragma once

#include <cstdint>
#include <initializer_list>

// Sets of a state machine's states, as its table of moves writes them: a bit a state, for enums of
// at most 16 states. Pure functions: safe from any thread.
namespace MVStateSet {

template <typename State>
constexpr std::uint16_t bit(State s) {
    static_assert(sizeof(State) == 1);
    return std::uint16_t(1u << unsigned(s));
}

template <typename State>
constexpr std::uint16_t from(std::initializer_list<State> states) {
    std::uint16_t mask = 0;
    for (const State s : states) mask |= bit(s);
    return mask;
}

}  // namespace MVStateSet
