#pragma once

namespace corvane {

// Builds a std::visit visitor from lambdas, one per alternative.
template <class... Visitors> struct Overloaded : Visitors... {
    using Visitors::operator()...;
};

} // namespace corvane
