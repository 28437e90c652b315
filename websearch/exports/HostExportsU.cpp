// The ten exports. Texts from the plug-in are copied before these return; a NULL text reads as empty.
// Every body runs inside a catch-all, so a failure (even a shortage of memory) answers the failure value
// instead of unwinding into the plug-in.
#include "HostExportsU.h"

#include <string>

#include "dmWebU.h"

namespace {

std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

// The shared empty answer of the text exports.
const char* const kEmpty = "";

// The download setters and DownloadPage act only for a plug-in called by the program.
bool PluginActive() { return dmWeb && dmWeb->PluginManager && !dmWeb->PluginManager->NoActivePlugin(); }

}  // namespace

extern "C" {

void AddThumbnail(const char* thumbnailUrl, uint8_t kind, const char* caption, const char* imageUrl) {
  try {
    if (dmWeb) dmWeb->WebImages.Add(TextOf(thumbnailUrl), kind, TextOf(caption), TextOf(imageUrl));
  } catch (...) {
  }
}

KdrxBool AddSearchResult(void) {
  try {
    if (!dmWeb) return 0;
    dmWeb->SearchResults.AddEmpty();
    return 1;
  } catch (...) {
    return 0;
  }
}

KdrxBool SetSearchResult(uint8_t kind, const char* value) {
  try {
    if (!dmWeb || kind > srLastPart) return 0;
    TWebSearchResult* last = dmWeb->SearchResults.Last();
    if (!last) return 0;
    std::string text = TextOf(value);
    switch (kind) {
      case srTitle: last->Title = std::move(text); break;
      case srOrigTitle: last->OrigTitle = std::move(text); break;
      case srYear: last->Year = std::move(text); break;
      default: last->Link = std::move(text); break;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

void SetDownloadReferer(const char* value) {
  try {
    if (PluginActive()) dmWeb->PageRequest.Referer = TextOf(value);
  } catch (...) {
  }
}

void SetDownloadHeader(const char* value) {
  try {
    if (PluginActive()) dmWeb->PageRequest.Header = TextOf(value);
  } catch (...) {
  }
}

const char* DownloadPage(const char* url, const char* /*caption*/) {
  try {
    if (!PluginActive()) return kEmpty;
    return dmWeb->DownloadPage(TextOf(url)).c_str();
  } catch (...) {
    return kEmpty;
  }
}

void SetFieldValue(TPlugFieldId fieldId, const char* value, const char* separator) {
  try {
    if (dmWeb) dmWeb->Movie.SetField(fieldId, TextOf(value), TextOf(separator));
  } catch (...) {
  }
}

const char* GetFieldValue(TPlugFieldId fieldId) {
  try {
    if (!dmWeb) return kEmpty;
    dmWeb->FieldValueAnswer = dmWeb->SearchRecordValue(fieldId);
    return dmWeb->FieldValueAnswer.c_str();
  } catch (...) {
    return kEmpty;
  }
}

const char* GetFieldText(TPlugFieldId fieldId) {
  try {
    if (!dmWeb) return kEmpty;
    dmWeb->FieldTextAnswer = dmWeb->UserFieldCaption(fieldId);
    return dmWeb->FieldTextAnswer.c_str();
  } catch (...) {
    return kEmpty;
  }
}

void SetDownloadUseCookies(KdrxBool value) {
  try {
    if (PluginActive()) dmWeb->PageRequest.UseCookies = value != 0;
  } catch (...) {
  }
}

}  // extern "C"
