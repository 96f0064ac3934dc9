# SPDX-License-Identifier: GPL-3.0-or-later
pictova_add_fuzz(NAME multipart SOURCE ${CMAKE_CURRENT_LIST_DIR}/MultipartFuzz.cpp
                 LIBS Pictova::device)
