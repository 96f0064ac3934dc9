/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A module for the loader's tests: version 3, or none at all. */
#include <stdint.h>

#ifndef LOADER_TEST_NO_VERSION
const uint32_t pictova_module_version = 3;
#endif

int loader_test_answer(void) {
    return 42;
}
