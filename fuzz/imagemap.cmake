# SPDX-License-Identifier: GPL-3.0-or-later
# The map file reader and region tests: keywords, pairs, long lines, polygons.
pictova_add_fuzz(NAME imagemap SOURCE ${CMAKE_CURRENT_LIST_DIR}/ImageMapFuzz.cpp
                 LIBS Netlume::internal)
