#pragma once
// The ten functions the program exports to its plug-ins (declared here for the program's own tests; a
// plug-in finds them by name). Each works on the web data module dmWeb and answers its failure value
// when dmWeb, or the object it touches, does not exist; no exception leaves them.

#include "KdrxWebConstAPI.h"

extern "C" {
void AddThumbnail(const char* thumbnailUrl, uint8_t kind, const char* caption, const char* imageUrl);
KdrxBool AddSearchResult(void);
KdrxBool SetSearchResult(uint8_t kind, const char* value);
void SetDownloadReferer(const char* value);
void SetDownloadHeader(const char* value);
const char* DownloadPage(const char* url, const char* caption);
void SetFieldValue(TPlugFieldId fieldId, const char* value, const char* separator);
const char* GetFieldValue(TPlugFieldId fieldId);
const char* GetFieldText(TPlugFieldId fieldId);
void SetDownloadUseCookies(KdrxBool value);
}

// The names of the ten, in ordinal order.
inline constexpr const char* kHostExportNames[] = {
    KDRX_ADD_THUMBNAIL,   KDRX_ADD_SEARCH_RESULT, KDRX_SET_SEARCH_RESULT, KDRX_SET_DOWNLOAD_REFERER,
    KDRX_SET_DOWNLOAD_HEADER, KDRX_DOWNLOAD_PAGE, KDRX_SET_FIELD_VALUE,   KDRX_GET_FIELD_VALUE,
    KDRX_GET_FIELD_TEXT,  KDRX_SET_DOWNLOAD_USE_COOKIES};
