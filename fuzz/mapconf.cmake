# SPDX-License-Identifier: GPL-3.0-or-later
# The map configuration ("imagemap.cnf") reader.
pictova_add_fuzz(NAME mapconf SOURCE ${CMAKE_CURRENT_LIST_DIR}/MapConfFuzz.cpp
                 LIBS Netlume::internal)
