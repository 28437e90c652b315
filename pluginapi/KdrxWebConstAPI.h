/*
 * The boundary between the program (the host) and a web-search plug-in (a shared library "*.kpw" in the
 * program's Plugins folder). Both sides include this header; neither links the other.
 *
 * Calls. Every function on both sides has C linkage and the platform's C calling convention. The host
 * finds a plug-in's functions by name with dlsym when it loads the library; the plug-in finds the host's
 * functions by name with dlsym on the handle that InitPlug gave it, anew at every call, and skips a call
 * whose name is not found. Ordinals are given for reference only; nobody binds by them.
 *
 * Values.
 *   Text     const char*, NUL-terminated, Windows-1251. An empty text is a pointer to a NUL byte; neither
 *            side passes NULL, and a receiver reads NULL as an empty text.
 *   Boolean  KdrxBool: 0 is false, any other value true; the plug-in answers 1 for true.
 *   Byte     uint8_t identifiers (field ids, information indexes, kinds, result parts).
 *   Integer  int32_t.
 *
 * Text ownership.
 *   1. A text passed into a function is valid only during that call: the receiver copies what it keeps
 *      before it returns.
 *   2. A text returned by a function belongs to the side that returns it. The host's GetFieldValue and
 *      GetFieldText answers stay valid until the next call of the same function; DownloadPage's answer
 *      until the next download. The plug-in's GetPlugApp, GetPlugType and GetPluginInfo answer constant
 *      texts that stay valid while the library is loaded; its GetImageUrl answer stays valid until its
 *      next GetImageUrl or GetThumbnails call.
 *
 * Failures. No exception or other unwinding crosses the boundary in either direction: a function that
 * fails answers its failure value (false, an empty text, nothing changed).
 *
 * Threads. The host makes one call into a plug-in at a time. The identity functions, InitPlug,
 * DestroyPlug, GetPluginInfo and ShowOptionsWindow run on the user-interface thread; SearchWeb,
 * GetMovieInfo, GetThumbnails and GetImageUrl may run on the web-search worker. The plug-in's calls into
 * the host run on the thread of the call in progress.
 */
#ifndef KDRX_WEB_CONST_API_H
#define KDRX_WEB_CONST_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t KdrxBool;

/* The interface version a plug-in answers in GetApiVersion; the host accepts this one and later ones. */
#define KDRX_API_VERSION 10
/* What GetPlugApp and GetPlugType must answer, exactly (letter case counts). */
#define KDRX_PLUG_APP "Kadrolix"
#define KDRX_PLUG_TYPE_WEB_SEARCH "WebSearch"
/* The plug-in folder beside the program and the extension of a plug-in file. */
#define KDRX_PLUGINS_FOLDER "Plugins"
#define KDRX_PLUGIN_EXTENSION ".kpw"

/* Field identifiers (TPlugFieldId): the film value a plug-in delivers through SetFieldValue. */
typedef uint8_t TPlugFieldId;
enum {
  pfName = 0,         /* title -> Name */
  pfOrigName = 1,     /* original title -> OrigName */
  pfYear = 2,         /* year -> Year */
  pfGenre = 3,        /* genre list -> Genre */
  pfTime = 4,         /* running time: whole minutes, or hours and minutes "h:mm" -> Time */
  pfRating = 5,       /* rating 0..10 -> Rating */
  pfFlag = 6,         /* "1" or "0"; stored, used by no field */
  pfProducer = 7,     /* director list -> Producer */
  pfActors = 8,       /* actor list -> Actors */
  pfPremiere = 9,     /* premiere date -> Premiere */
  pfImdbRating = 10,  /* rating of the outside film database, decimal -> ImdbRating */
  pfImdbVotes = 11,   /* number of votes of that rating -> ImdbVotes */
  pfProducedBy = 12,  /* production company list -> ProducedBy */
  pfSpare = 13,       /* a spare text; stored, used by no field */
  pfUserField1 = 14,  /* user fields 1..6 (lists) -> UserField1..UserField6 */
  pfUserField2 = 15,
  pfUserField3 = 16,
  pfUserField4 = 17,
  pfUserField5 = 18,
  pfUserField6 = 19,
  pfDescription = 20, /* description text -> the record's description file */
  pfLastFieldId = 20
};

/* Plug-in information indexes (TPlugInfoIndex) of GetPluginInfo; any other index answers an empty text. */
typedef uint8_t TPlugInfoIndex;
enum {
  piName = 0,        /* plug-in name */
  piVersion = 1,     /* version text, e.g. "1.5.1" */
  piAuthor = 2,      /* author */
  piHomeSite = 3,    /* home site of the plug-in (a host name) */
  piDisplayName = 4, /* the name shown in every plug-in list */
  piSiteUrl = 5,     /* address of the outside site */
  piLanguage = 6,    /* language code of the site's content, e.g. "RU" */
  piDescription = 7, /* one-line description */
  piReleaseDate = 8, /* release date "dd.mm.yyyy" */
  piLastInfoIndex = 8
};

/* Thumbnail kinds of AddThumbnail. */
enum { tkPoster = 1, tkFrame = 2 };

/* Search result parts of SetSearchResult. The link is handed back unchanged to GetThumbnails and
   GetMovieInfo. */
enum { srTitle = 0, srOrigTitle = 1, srYear = 2, srLink = 3, srLastPart = 3 };

/* ---- Functions a plug-in exports (name, ordinal). ------------------------------------------------------ */

/* 1, required: the interface version; the plug-in is refused below KDRX_API_VERSION. */
typedef int32_t (*TGetApiVersionFunc)(void);
/* 2, required: the product the plug-in is made for; must be KDRX_PLUG_APP. */
typedef const char* (*TGetPlugAppFunc)(void);
/* 3, required: the kind of plug-in; must be KDRX_PLUG_TYPE_WEB_SEARCH. */
typedef const char* (*TGetPlugTypeFunc)(void);
/* 4, optional: shows the plug-in's settings window modally and returns when it closes. */
typedef void (*TShowOptionsWindowFunc)(void);
/* 5, required: called once, just before the library is unloaded, and only after InitPlug. */
typedef void (*TDestroyPlugFunc)(void);
/* 6, required: calls AddThumbnail once per image of the film page Link; the answer is not used. */
typedef KdrxBool (*TGetThumbnailsFunc)(const char* link);
/* 7, required: the full-size address of a thumbnail given to AddThumbnail in the last GetThumbnails. */
typedef const char* (*TGetImageUrlFunc)(const char* thumbnailUrl);
/* 8, required: searches; reports every hit with AddSearchResult and SetSearchResult; true when it ran. */
typedef KdrxBool (*TSearchWebFunc)(const char* query);
/* 9, required: reads the film page Link; calls SetFieldValue once per value; true when it was read. */
typedef KdrxBool (*TGetMovieInfoFunc)(const char* link);
/* 10, required: an information text (TPlugInfoIndex). */
typedef const char* (*TGetPluginInfoFunc)(TPlugInfoIndex index);
/* 11, required: called once right after the identity checks with the host's handle (dlopen(NULL)). */
typedef void (*TInitPlugFunc)(void* hostModule);

#define KDRX_GET_API_VERSION "GetApiVersion"
#define KDRX_GET_PLUG_APP "GetPlugApp"
#define KDRX_GET_PLUG_TYPE "GetPlugType"
#define KDRX_SHOW_OPTIONS_WINDOW "ShowOptionsWindow"
#define KDRX_DESTROY_PLUG "DestroyPlug"
#define KDRX_GET_THUMBNAILS "GetThumbnails"
#define KDRX_GET_IMAGE_URL "GetImageUrl"
#define KDRX_SEARCH_WEB "SearchWeb"
#define KDRX_GET_MOVIE_INFO "GetMovieInfo"
#define KDRX_GET_PLUGIN_INFO "GetPluginInfo"
#define KDRX_INIT_PLUG "InitPlug"
/* Only its presence is tested (the certificate mark); never called. */
#define KDRX_GET_CERTIFICATE "GetCertificate"

/* ---- Functions the host exports (name, ordinal). ------------------------------------------------------- */

/* 1: appends a thumbnail (kind tkPoster or tkFrame) to the host's thumbnail list; the image address may
   be empty (GetImageUrl fills it later), the caption too. */
typedef void (*TAddThumbnailFunc)(const char* thumbnailUrl, uint8_t kind, const char* caption, const char* imageUrl);
/* 2: appends an empty search result; answers true. */
typedef KdrxBool (*TAddSearchResultFunc)(void);
/* 3: sets part Kind (srTitle..srLink) of the last search result; false, changing nothing, for a kind
   above srLastPart or an empty result list. */
typedef KdrxBool (*TSetSearchResultFunc)(uint8_t kind, const char* value);
/* 4, 5: referrer and extra request header lines of the shared page downloader for the following
   downloads; ignored while no plug-in is active. */
typedef void (*TSetDownloadRefererFunc)(const char* value);
typedef void (*TSetDownloadHeaderFunc)(const char* value);
/* 6: downloads a page on the calling thread and answers its text (empty on failure and while no plug-in
   is active); the caption is a status text the host ignores. */
typedef const char* (*TDownloadPageFunc)(const char* url, const char* caption);
/* 7: stores a film value; Separator names the separator used between the items of a list field, which
   the host replaces by the user's own; ids above pfLastFieldId change nothing. */
typedef void (*TSetFieldValueFunc)(TPlugFieldId fieldId, const char* value, const char* separator);
/* 8: a value of the catalogue record being searched: pfName, pfOrigName, pfYear (empty for year 0);
   any other id, or no record, answers an empty text. */
typedef const char* (*TGetFieldValueFunc)(TPlugFieldId fieldId);
/* 9: for pfUserField1..pfUserField6 the caption the user gave that field; otherwise an empty text. */
typedef const char* (*TGetFieldTextFunc)(TPlugFieldId fieldId);
/* 10: the cookie switch of the shared page downloader; ignored while no plug-in is active. */
typedef void (*TSetDownloadUseCookiesFunc)(KdrxBool value);

#define KDRX_ADD_THUMBNAIL "AddThumbnail"
#define KDRX_ADD_SEARCH_RESULT "AddSearchResult"
#define KDRX_SET_SEARCH_RESULT "SetSearchResult"
#define KDRX_SET_DOWNLOAD_REFERER "SetDownloadReferer"
#define KDRX_SET_DOWNLOAD_HEADER "SetDownloadHeader"
#define KDRX_DOWNLOAD_PAGE "DownloadPage"
#define KDRX_SET_FIELD_VALUE "SetFieldValue"
#define KDRX_GET_FIELD_VALUE "GetFieldValue"
#define KDRX_GET_FIELD_TEXT "GetFieldText"
#define KDRX_SET_DOWNLOAD_USE_COOKIES "SetDownloadUseCookies"

#ifdef __cplusplus
}
#endif

#endif /* KDRX_WEB_CONST_API_H */
