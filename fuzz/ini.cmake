# SPDX-License-Identifier: GPL-3.0-or-later
pictova_add_fuzz(NAME ini SOURCE ${CMAKE_CURRENT_LIST_DIR}/IniFuzz.cpp LIBS Pictova::settings)
