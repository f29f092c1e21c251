#pragma once

// libstdc++ 12 offers std::expected only to compilers that announce C++20 concepts in full, which
// clang 16 implements (conditionally trivial special members included) without announcing them.
// Included first by the fuzz targets whose code under test returns std::expected.
#pragma clang diagnostic ignored "-Wbuiltin-macro-redefined"
#undef __cpp_concepts
#define __cpp_concepts 202002L
