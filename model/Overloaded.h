#pragma once

/// Builds one visitor from several lambdas, for std::visit over a variant of cases.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;
