#pragma once

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

// Code that an attacker would plant beside the program: when the library is loaded, it appends its
// kind and its own path to the file named by REMETRON_PLANTED_MARKER, so that a test sees which copy
// ran. It does nothing else; Qt finds no usable plugin in it and goes on.
#define REMETRON_PLANTED_MARKER(name)                                                                        \
    namespace {                                                                                              \
    [[gnu::constructor]] void plantedCodeRan()                                                               \
    {                                                                                                        \
        if (const char* marker = std::getenv("REMETRON_PLANTED_MARKER")) {                                   \
            Dl_info self {};                                                                                 \
            const bool found = dladdr(reinterpret_cast<void*>(&plantedCodeRan), &self) != 0;                 \
            if (std::FILE* file = std::fopen(marker, "a")) {                                                 \
                std::fprintf(file, "%s %s\n", name, found ? self.dli_fname : "?");                           \
                std::fclose(file);                                                                           \
            }                                                                                                \
        }                                                                                                    \
    }                                                                                                        \
    }
