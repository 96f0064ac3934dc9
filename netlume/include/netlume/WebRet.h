// SPDX-License-Identifier: MIT
// Results of the server's set-up operations; the values are part of the
// interface and keep their gaps.
#pragma once

enum WEB_RET {
    WEB_OK = 0,
    WEB_INIT_FAILED = 1,
    WEB_SOCKET_FAILED = 2,
    WEB_LISTEN_FAILED = 4,
    WEB_ALREADY_RUNNING = 10,
    WEB_LOGDIR_FAILED = 11,
    WEB_THREAD_FAILED = 12,
};

// Kind of the administrator's address; only stored.
enum ADDR_TYPE {
    ADDR_NONE = 0,
    ADDR_EMAIL = 1,
    ADDR_URL = 2,
};
