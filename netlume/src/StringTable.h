// SPDX-License-Identifier: MIT
// The library's fixed texts, by their string-table identifiers.
#pragma once

#include <string>

enum NETLUME_STRING_ID {
    IDS_VERSION = 16000,
    IDS_404_TEXT = 16002,
    IDS_DEFAULT_ROOT = 16003,
    IDS_CGI_BIN = 16005,
    IDS_CONF = 16006,
    IDS_MAPS = 16007,
    IDS_MAP_NO_NAME = 16008,
    IDS_MAP_NO_COORDINATE = 16009,
    IDS_IMAGEMAP_CNF = 16010,
    IDS_MAP_NO_CONFIG = 16011,
    IDS_MAP_NAME_UNKNOWN = 16012,
    IDS_MAP_NO_DEFAULT = 16014,
    IDS_MAP_NO_Y = 16015,
    IDS_MIME_VERSION = 16016,
    IDS_STATUS_302 = 16017,
    IDS_SERVER = 16018,
    IDS_CONTENT_TYPE_HTML = 16019,
    IDS_REDIRECT_HEAD = 16020,
    IDS_REDIRECT_MIDDLE = 16021,
    IDS_REDIRECT_TAIL = 16022,
    IDS_STATUS_200 = 16023,
    IDS_CGI_WIN = 16024,
    IDS_CGI_TMP = 16025,
    IDS_INDEX_HEAD = 16029,
    IDS_INDEX_TAIL = 16030,
    IDS_DOTDOT_REFUSAL = 16032,
    IDS_STATUS_304 = 16033,
    IDS_SERVER_SOFTWARE = 16035,
};

// The text of an identifier; empty for an unknown one.
const char* NetlumeString(int nId);
std::string LoadNetlumeString(int nId);
