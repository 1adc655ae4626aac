#pragma once

#include <curl/curl.h>

namespace kivo::update {

// libcurl, loaded the first time a transfer or a URL check needs it. Only the download helper
// (kivo-update-helper) does that: libcurl brings the whole TLS stack (OpenSSL, GnuTLS, Kerberos,
// LDAP, some 8 MB resident once initialised), and OpenSSL cannot be unloaded, so a program that
// sits in the tray must never load it itself. Loaded once and kept for the helper's short life;
// a missing libcurl ends its transfers with HttpError::NoHandle.
struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_free) free;
};

// The loaded and initialised library (curl_global_init has run); nullptr when libcurl cannot
// be loaded or lacks a function this program uses (one debug line says which). Any thread.
const CurlLibrary* Curl();

} // namespace kivo::update
