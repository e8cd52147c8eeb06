/* SPDX-License-Identifier: MIT */
/*
 * libtavu extensions: functions beyond the eighteen of tavu.h.
 *
 * tavu.h keeps its functions and records exactly as they are; what needs
 * more interface is declared here, with tavu_ names, over the same opaque
 * handle and records. Every function here is listed in tests/exports.txt.
 * Include this header after (or instead of) tavu.h: it includes tavu.h.
 *
 * What tavu.h says of threads and of NULL handles holds here too: a
 * function that takes a handle is a use of it, from one thread at a time,
 * while other handles and forks run in other threads. Ownership: a list
 * returned here is the caller's, freed with tavu_free_result; what the
 * caller passes in (a word, an attribute, a tavu_token_batch and its
 * arrays) is read or written during the call only and never kept.
 */
#ifndef TAVU_EXT_H_
#define TAVU_EXT_H_

#include "tavu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Charset names -------------------------------------------------- */

/* The names tavu_set_charset knows, each with its canonical name: the one
 * the default data files are named after (dict-utf8.xdb, rules-gbk.ini).
 * Names are compared without regard to ASCII case; NULL or a name not
 * listed selects the double-byte table, as "gbk" does. Expand the list
 * with a macro of two arguments, X(name, canonical). */
#define TAVU_CHARSET_NAMES(X) \
  X("utf8", "utf8")            \
  X("utf-8", "utf8")           \
  X("gbk", "gbk")              \
  X("gb2312", "gbk")           \
  X("big5", "big5")            \
  X("big-5", "big5")

/* ---- Dictionaries mapped from their image -------------------------- */

/* A flag of tavu_add_dict and tavu_set_dict, beside those of tavu.h: the
 * XDB dictionary (or a text list's XDB cache) is searched through its
 * image in the user's private cache directory, mapped read-only and shared
 * by every process that maps it. The image is mapped when there is one for
 * the file as it is now; else the file is loaded once, its image written
 * and mapped, and the loaded copy freed. Where no image can be written or
 * mapped (no cache directory, a full disk, the cache's limits), the file
 * is searched in place, as without flags. The tokens are those of either
 * way. With DICT_IN_MEMORY as well, DICT_IN_MEMORY decides: the image when
 * there is one, else the file loaded whole (and its image written). */
#define TAVU_DICT_MAPPED 0x08

/* ---- Index mode: sub-words for search indexes ---------------------- */

/* As tavu_get_result, with every dictionary word inside a returned token
 * added after it, for search indexes: a search for any word of a text then
 * finds it, not only for the words the segmentation chose. For 上海市浦东新区
 * the list holds the token, then 上海, 上海市, 浦东, 新区 and 浦东新区 (and,
 * with the default dictionary, which has the word 海市, 海市 after 上海).
 *
 * The tokens themselves are exactly those of tavu_get_result under the
 * handle's settings (ignore, duality, splitting); the handle's mode is not
 * changed, and tavu_get_result and the statistics give what they gave.
 * A sub-word is a word (not a mere prefix) of the handle's dictionaries,
 * two or more characters long, lying inside a token that holds a
 * multi-byte character, and not the token itself; it has its own byte_pos
 * and byte_len in the text and the idf and attr its dictionary gives. Each
 * token is followed by the parts the splitting mode added to it, as
 * tavu_get_result gives them, and then by its sub-words that are not among
 * those parts, ordered by where they end, the shorter first among words
 * that end together. A token made by the rules (a name, a full-width
 * number) gets the dictionary words inside it too.
 *
 * Queries are cut with tavu_get_result: a query word that is a dictionary
 * word is in the index list of every text whose tokens hold it.
 * A handle without dictionaries gives what tavu_get_result gives; NULL
 * gives NULL. A sub-word that cannot be allocated is left out. The list is
 * the caller's: free it with tavu_free_result. */
TAVU_API tavu_token* tavu_get_index_result(tavu_handle* h);


/* ---- Tokens in bulk ------------------------------------------------- */

/* Room in tavu_token_batch.text for any one token and its zero. */
#define TAVU_TOKEN_TEXT_MIN 256

/* Where tavu_get_tokens puts a batch of tokens. The caller sets cap and the
 * arrays it wants; an array left NULL is not written, the others hold cap
 * elements (attr: 2 * cap bytes). */
typedef struct tavu_token_batch {
  int32_t cap;       /* most tokens one call copies */
  int32_t* byte_pos; /* as tavu_token's */
  int32_t* byte_len;
  float* idf;
  char* attr;        /* two characters a token, zero-padded: "x" is 'x', 0 */
  /* Characters before the token in the text and characters in it, a
   * character being what a walk by the charset's widths from the text's
   * first byte makes of the bytes (for valid UTF-8, code points; a lead
   * byte whose next bytes cannot continue it is a character of one byte,
   * as it is a token of its own). A token
   * whose length ends inside a character (byte_len holds 8 bits) counts
   * that character. */
  int32_t* char_pos;
  int32_t* char_len;
  /* The tokens' bytes one after another, each followed by a zero byte (no
   * token holds one: a zero is a blank); text_len is set to the bytes
   * written. A batch ends early at a token that would not fit in
   * text_cap, which must then be at least TAVU_TOKEN_TEXT_MIN. */
  char* text;
  int32_t text_cap;
  int32_t text_len;
} tavu_token_batch;

/* Copies the next tokens of the text sent to h into the batch, in the
 * order and with the values tavu_get_result gives, as many as fit. Returns
 * the number of tokens copied, 0 when the text holds no more tokens (or
 * cap is 0), -1 when h or batch is NULL, cap is negative or text_cap is too
 * small. A stretch of tokens that does not fit is kept by the handle and
 * comes first from the next call of this function or of tavu_get_result;
 * tavu_send_text drops it. Character offsets are kept right across calls
 * of this function for one text, also when tavu_get_result lists come in
 * between. The whole call runs in the library, so one call can segment
 * many runs: a caller from a language with a global lock releases it once
 * per call, not once per token. */
TAVU_API int tavu_get_tokens(tavu_handle* h, tavu_token_batch* batch);

/* tavu_get_tokens over the lists of tavu_get_index_result: each token
 * followed by the dictionary words inside it. The two functions share the
 * stretch kept for the next call, so use one of them for a text. */
TAVU_API int tavu_get_index_tokens(tavu_handle* h, tavu_token_batch* batch);

/* Where the text sent to h may be cut after the lists taken so far: the
 * byte offset where the last list's run ended, when the rest of the text,
 * sent on its own (tavu_send_text with the same handle and settings),
 * gives exactly the tokens the whole text would from there; -1 when it
 * would not (a list of tavu_get_tokens still pending, or web text whose
 * last token ended in a letter or digit there) and for NULL. A caller
 * with a text too long to hold whole (a line of megabytes without a line
 * break) segments a part, takes the lists that lie well before the part's
 * end (a run and the web token scanned from it read at most 2 KB past
 * their start), and goes on from the last such offset. */
TAVU_API int tavu_resume_offset(const tavu_handle* h);


/* ---- Words changed at run time -------------------------------------- */

/* Words added and deleted while the handle runs, as jieba's add_word and
 * del_word do, without writing a dictionary file. They are kept in a layer
 * of the handle's own on top of its dictionaries, asked first: an added
 * word is found with the values given here, a deleted word is no word any
 * more although a dictionary below holds it (longer words that begin with
 * it are still found). Adding a deleted word brings it back with the new
 * values. A word is len bytes in the handle's charset (len -1: up to its
 * zero byte), at most 240 of them; the charset set when the word is added
 * decides its characters (for the longer words it begins).
 *
 * Forks: a fork has the words its source had when it was forked. Changes
 * made afterwards, to the source or to the fork, are seen by that handle
 * alone (the first change after a fork copies the words). A dictionary
 * added after the words (tavu_add_dict) is asked before them; words
 * changed after that go on top of it again. tavu_set_dict drops them with
 * the rest of the stack.
 *
 * tavu_add_word: tf and idf as a dictionary line gives them (finite), attr
 * its first one or two characters (NULL or "" gives "@"). Returns 0, or -1
 * for a NULL handle or word, a length of 0 or over 240, a tf or idf that
 * is not finite, memory that ran out (the word then keeps its old
 * state), or a word the segmentation can never give as one token (the
 * status says why, TAVU_STATUS_BAD_ARGUMENT): one that mixes multi-byte
 * characters with a blank or a single byte other than an ASCII letter or
 * digit (Louis Vuitton, 5w-30, *ST舜船: a run of Chinese text ends there),
 * or with more than two letters and digits in a row (a longer piece of
 * them is a run of its own), or a word of single bytes that holds one
 * other than a letter or digit. A word of letters and digits alone is
 * taken as before (the driver makes such a run one token itself).
 * tavu_del_word returns 0 or -1 as the other failures do.
 *
 * tavu_find_word: 1 when the handle's dictionaries, its own words included,
 * give the word as a word, with its tf, idf and attribute (up to two
 * characters and a zero: 3 bytes) written where the pointers are not NULL;
 * 0 when they do not; -1 for a NULL handle or a word that cannot be one. */
TAVU_API int tavu_add_word(tavu_handle* h, const char* word, int len,
                           float tf, float idf, const char* attr);
TAVU_API int tavu_del_word(tavu_handle* h, const char* word, int len);
TAVU_API int tavu_find_word(tavu_handle* h, const char* word, int len,
                            float* tf, float* idf, char* attr);


/* ---- Web and social text, new words ---------------------------------- */

/* Web text: URLs (scheme://... and www....), e-mail addresses, @mentions,
 * #tags and #topics#, IPv4 addresses (with a port), times (10:30,
 * 10:30:15), numbers with thousands separators or decimals (31,562 3.14),
 * versions (v2.3.1, 1.2.3), letter-digit words (Win10, iPhone15, hashes),
 * Latin words longer than 32 bytes, runs of one punctuation mark (……
 * —— ...) and, in UTF-8, emoji sequences come back as one token each, up
 * to 255 bytes (a longer word goes on in the next token), with attributes
 * of their own:
 *   "ur" URL, "em" e-mail, "at" mention, "ht" tag or topic, "ip" address,
 *   "tm" time, "nb" number, "ve" version, "al" letter-digit word,
 *   "lw" long word, "pu" run of one mark (dropped by tavu_set_ignore),
 *   "ej" emoji.
 * A letter-digit word has no pieces in plain mode; SPLIT_PAIRS adds them
 * after it. tavu_get_tops leaves these tokens out unless its filter names
 * their attribute ("ur,em"); tavu_get_words and tavu_has_word treat them
 * as any other.
 *
 * New words: a run of lone characters that the best path leaves and that
 * the built-in character model takes for a word (brands, names, slang:
 * 小红书, 杭研) becomes one token "nw", of at most four characters; a
 * number followed by its classifier or unit (３个, ２５０公斤, １.５万)
 * becomes one token "mq". Not combined with tavu_set_duality, which pairs
 * lone characters its own way. Under a splitting bit the joined token is
 * followed by the pieces it was made of.
 *
 * Both are switched by the rule file (":web = on", ":new_words = on" in
 * any section; the default rules switch web text on) or for one handle by
 * these functions: 1 on, 0 off, TAVU_FROM_RULES back to the rule file's
 * word; other values change nothing. A fork takes its source's choice.
 * Off, the results are exactly those of a library without them. */
#define TAVU_FROM_RULES (-1)
TAVU_API void tavu_set_web(tavu_handle* h, int yes);
TAVU_API void tavu_set_new_words(tavu_handle* h, int yes);

/* ---- Search: filters over the token stream --------------------------- */

/* Tokens for search indexes and their queries, each with bytes of its own
 * (a folded form, a pinyin reading) and a position: the tokens of one
 * position are alternatives for the same stretch of the text, as a search
 * engine's colocated tokens or synonyms are. The segmentation is made as
 * tavu_get_index_result (documents) or tavu_get_result (queries) makes it;
 * then the filters the options and word files ask for run over it, always
 * in this order:
 *
 *   1. Stop words (both; tavu_set_search_file): a listed token is left
 *      out, and with a token of the segmentation the words inside it.
 *   2. TAVU_SEARCH_PARTS (documents): the parts of tokens no dictionary
 *      holds: each stretch of letters, of digits and of other characters
 *      of a mixed token (iPhone15: iPhone, 15; 30万平方米: 30, 万平方米) and
 *      a number with the character after it (30万); the given name of a
 *      name the surname rules made (世清 of 夏世清) and what a suffix rule
 *      joined; a number followed directly by a token of CJK characters
 *      also with that character and that token (30 万平方米: 30万,
 *      30万平方米). Attribute "pt". At the token's position. A query
 *      whose word is such a part finds it when the query is cut into that
 *      word (a given name of one dictionary word, 30万 with
 *      TAVU_SEARCH_QUERY_UNITS); one cut into lone characters (世 清) needs
 *      TAVU_SEARCH_CHARS.
 *   3. TAVU_SEARCH_CHARS (both): every piece of a token that holds a
 *      multi-byte character and more (a piece is one multi-byte
 *      character, or a run of ASCII and full-width letters, digits and
 *      marks) gets a position of its own. A document keeps the token,
 *      adds its multi-byte characters ("ch"), and puts the token, the
 *      words inside it and its parts at the position of their first piece;
 *      a query's token is replaced by its pieces. A query then matches as
 *      its characters do, wherever the words of a document were cut: 雪
 *      finds 雪花, 世清 finds 夏世清, 30万 finds 30 万平方米.
 *   4. TAVU_SEARCH_QUERY_UNITS (queries, without TAVU_SEARCH_CHARS): a
 *      number directly followed by a token of CJK characters becomes one
 *      token of both, the form documents cut either way hold with
 *      TAVU_SEARCH_PARTS.
 *   5. TAVU_SEARCH_FOLD (both, UTF-8): traditional characters folded to
 *      simplified ones (OpenCC's t2s, character by character), full-width
 *      ASCII forms to ASCII. A document's token whose folded form differs
 *      is followed by it ("fo"); a query's token is replaced by it, so a
 *      query in either script finds both. ASCII letter case is left as
 *      it is.
 *   6. Synonyms (documents; tavu_set_search_file): the other words of a
 *      listed token's group ("sy").
 *   7. TAVU_SEARCH_PINYIN, TAVU_SEARCH_INITIALS (documents, UTF-8): the
 *      toneless reading of each token of the segmentation and each
 *      dictionary word inside one that is two or more CJK characters (北京:
 *      "beijing", "py"; its initials "bj", "pi"), from Unicode's Unihan
 *      readings: the most common reading of each character, and up to
 *      three more with one character read another common way (银行:
 *      yinxing, yinhang). Queries in pinyin are Latin words and match
 *      these tokens as they are.
 *
 * With no option and no word file the tokens are those of
 * tavu_get_index_tokens (documents) or tavu_get_tokens (queries). */
#define TAVU_SEARCH_PARTS 0x01
#define TAVU_SEARCH_CHARS 0x02
#define TAVU_SEARCH_QUERY_UNITS 0x04
#define TAVU_SEARCH_FOLD 0x08
#define TAVU_SEARCH_PINYIN 0x10
#define TAVU_SEARCH_INITIALS 0x20

/* Sets the handle's search options (an OR of TAVU_SEARCH_*; 0 for none).
 * Returns 0, or -1 (the options unchanged) for a NULL handle, a bit that
 * is not one of them, or TAVU_SEARCH_FOLD or a pinyin bit on a handle
 * whose charset is not UTF-8 (they read code points: set the charset
 * first; a charset changed afterwards leaves those bits without effect).
 * The status says why (BAD_ARGUMENT, WRONG_CHARSET). A fork takes its
 * source's options and files. */
TAVU_API int tavu_set_search(tavu_handle* h, int options);

/* The handle's search options; -1 for NULL. */
TAVU_API int tavu_search_options(const tavu_handle* h);

/* Word files of the search filters: a stop-word file holds one word a
 * line; a synonym file one group a line, its words separated by commas.
 * Blanks around a word are not part of it; empty lines and lines whose
 * first byte is '#' are passed over; a word is at most 240 bytes in the
 * handle's charset, compared byte for byte with the tokens: stop words
 * with the segmentation's (before folding: list both scripts where it
 * matters), synonyms with the tokens and their folded forms. A path of NULL removes the handle's file of that kind.
 * Returns 0, or -1 when h is NULL, kind unknown, or the file cannot be
 * read or holds a line that is not of its kind (a word too long, a group
 * of fewer than two words, a word in two groups, a zero byte): the handle
 * then keeps the file it had, and tavu_search_file_error and the status
 * (tavu_status: NOT_FOUND, NOT_REGULAR, UNREADABLE, BAD_ARGUMENT for a
 * bad line, OUT_OF_MEMORY) say why. */
#define TAVU_STOP_WORDS 1
#define TAVU_SYNONYMS 2
TAVU_API int tavu_set_search_file(tavu_handle* h, int kind, const char* path);

/* Why the last tavu_set_search_file of h failed, naming the file and the
 * line ("words.txt:3: a synonym group of fewer than two words"); "" after
 * one that succeeded, and for NULL. Valid until the next call on h. */
TAVU_API const char* tavu_search_file_error(const tavu_handle* h);

/* Copies the next search tokens of the text sent to h into the batch, as
 * tavu_get_tokens does, with query 0 for a document and 1 for a query.
 * byte_pos and byte_len are the stretch of the text a token stands for
 * (and char_pos, char_len its characters); text holds the token's own
 * bytes (a folded form, a reading). positions, when not NULL, holds cap
 * elements: each token's position, from 0 at the text's start, the tokens
 * of one position coming together. Returns the number of tokens copied, 0
 * at the end of the text, -1 for a NULL handle or batch, a negative cap or
 * a text_cap below TAVU_TOKEN_TEXT_MIN. Tokens that cannot be allocated
 * (memory exhausted) are left out and the status says so
 * (TAVU_STATUS_INCOMPLETE). Use one of the
 * tavu_get_ functions for a text: tavu_send_text starts a new one. */
TAVU_API int tavu_get_search_tokens(tavu_handle* h, int query,
                                    tavu_token_batch* batch,
                                    int32_t* positions);

/* The toneless pinyin of UTF-8 text of len bytes (-1: up to its zero):
 * each CJK character by its most common reading, the characters of a run
 * joined ("beijing"), or only their first letters with
 * TAVU_PINYIN_INITIALS ("bj"); with TAVU_PINYIN_SPACED a space between
 * syllables ("bei jing"). Other characters are copied as they are. Writes
 * at most cap - 1 bytes and a zero to out (nothing when cap is 0) and
 * returns the length of the whole reading, as snprintf does; -1 for a
 * NULL text, a NULL out with cap above 0, or bytes that are not UTF-8. */
#define TAVU_PINYIN_INITIALS 0x01
#define TAVU_PINYIN_SPACED 0x02
TAVU_API int tavu_pinyin(const char* text, int len, int flags, char* out,
                         int cap);

/* ---- Dictionaries that change --------------------------------------- */

/* Reads the handle's dictionaries and rule file again from their files,
 * as they are now, in the order they were given, and puts the words added
 * and deleted at run time (tavu_add_word, tavu_del_word) back in their
 * places among them: what tavu_add_dict, tavu_set_dict, tavu_set_rule and
 * those calls made, made again. Paths are used as they were given (a
 * relative one from the current directory of now). Returns 0, or -1 when
 * a file cannot be read now (or memory ran out): the handle then keeps
 * what it had and the status says why. The old dictionaries and rules are
 * freed when the last handle that shares them (a fork) lets go of them.
 *
 * With tavu_set_reload_check(h, 1), tavu_send_text first compares each of
 * those files with what it was when it was read (device, file number,
 * size, modification time: one file status a file) and reloads when one
 * changed; a failed reload is reported in the status and the old words
 * stay. A fork takes its source's setting and record, so forks made
 * before a file changed see its new words at their next text (each fork
 * reads the files itself). 1 on, 0 off (the default); other values change
 * nothing. */
TAVU_API int tavu_reload(tavu_handle* h);
TAVU_API void tavu_set_reload_check(tavu_handle* h, int yes);

/* ---- What a handle has loaded --------------------------------------- */

/* The number of rules the handle's rule file gave: the words of its
 * sections plus its attribute-pair lines plus its switches (:web,
 * :new_words). 0 when the file was read but
 * every line of it was passed over (a file that is not a rule file, or
 * one whose sections all lack a usable header); `tavu-dict check FILE`
 * lists those lines and why. -1 when the handle has no rules (none set,
 * or the file could not be read) and for NULL. */
TAVU_API long tavu_rule_count(const tavu_handle* h);

/* ---- Version ------------------------------------------------------- */

/* The version of the library in use (not of the header a program was
 * built with): "MAJOR.MINOR.PATCH", a static string, never NULL. Programs
 * built against one major version run with any library of that major
 * version (the shared library's name carries it: libtavu.so.1). */
TAVU_API const char* tavu_version(void);

/* The same version as one number, MAJOR * 10000 + MINOR * 100 + PATCH
 * (1.2.3 is 10203), for comparisons: tavu_version_number() >= 10100. */
TAVU_API int tavu_version_number(void);

/* ---- Full counts of the statistics ------------------------------------ */

/* The number of occurrences of an element of a list that tavu_get_tops or
 * tavu_get_words returned, in full: the element's 16-bit occurrences field
 * stops at 65535 (and the status then says TAVU_STATUS_STATS_CAPPED), this
 * count does not. 0 for NULL. Requires: element comes from one of those
 * lists and has not been freed. */
TAVU_API uint64_t tavu_word_stat_count(const tavu_word_stat* element);


/* ---- Status: what went wrong, and where ------------------------------ */

/* Each handle keeps the last failure or warning reported on it: a code and
 * a one-line message naming the file and the line or the reason, such as
 * "dict.xdb: not an XDB dictionary (no XDB header)" or
 * "rules.ini:3: not an attribute pair line A+B=N: "n+v" (2 lines passed
 * over or misread in all)". The functions of
 * tavu.h and of this header keep their return values; the status says why
 * one of them failed, or what a call that did its job had to pass over.
 *
 * tavu_add_dict, tavu_set_dict and tavu_set_rule clear the status when
 * they start, so after one of them it speaks of that load alone. Other
 * calls leave it as it is, unless they have something to report, which
 * replaces what was there; tavu_clear_status clears it. A fork starts with
 * none. A NULL handle has none.
 *
 * A dictionary is refused (TAVU_STATUS_WRONG_CHARSET, tavu_add_dict -1)
 * when a quarter or more of a sample of its keys that are not ASCII are
 * not valid in the handle's charset: the sample is at most 256 keys, a few
 * node reads of an XDB (never the whole file) or the first lines of a word
 * list. A word list without a word loads, with TAVU_STATUS_NO_WORDS.
 *
 * Codes below TAVU_STATUS_WARNING are failures: the call did not do what
 * it was asked (a load returned -1, a list came back NULL or short). Codes
 * from TAVU_STATUS_WARNING up are warnings: the call did its job and the
 * message says what it passed over. TAVU_STATUS_NO_RULE is a failure
 * although tavu_set_rule keeps the empty set it read: a file without a
 * single rule is never what was meant. */
#define TAVU_STATUS_NONE 0
#define TAVU_STATUS_BAD_ARGUMENT 1   /* NULL path or word, bad length... */
#define TAVU_STATUS_NOT_FOUND 2      /* no file of that name */
#define TAVU_STATUS_NOT_REGULAR 3    /* a directory, a device, a FIFO */
#define TAVU_STATUS_UNREADABLE 4     /* permission denied, read error */
#define TAVU_STATUS_NOT_XDB 5        /* no XDB header (empty, text...) */
#define TAVU_STATUS_DAMAGED 6        /* an XDB cut short or inconsistent */
#define TAVU_STATUS_WRONG_CHARSET 7  /* words not valid in the charset */
#define TAVU_STATUS_OUT_OF_MEMORY 8  /* the heap ran out */
#define TAVU_STATUS_NO_RULE 9        /* a rule file without one rule */
#define TAVU_STATUS_WARNING 100
#define TAVU_STATUS_RULE_LINES_SKIPPED 100 /* first one named, count */
#define TAVU_STATUS_DICT_LINES_SKIPPED 101 /* word-list lines passed over */
#define TAVU_STATUS_STATS_CAPPED 102       /* a count reached 65535 */
#define TAVU_STATUS_INCOMPLETE 103 /* words left out for lack of memory */
#define TAVU_STATUS_NO_WORDS 104   /* a dictionary that holds no word */

/* Room a status message needs, its zero included: no message is longer. */
#define TAVU_STATUS_MESSAGE_MAX 512

/* The code of the last failure or warning (TAVU_STATUS_*), or
 * TAVU_STATUS_NONE. */
TAVU_API int tavu_status(const tavu_handle* h);

/* Its message: "" when the code is TAVU_STATUS_NONE or h is NULL. The
 * string is the handle's and stays valid until the next call on h. */
TAVU_API const char* tavu_status_message(const tavu_handle* h);

/* Every line of a file the last load passed over (a rule file's lines
 * that are not rules: typos, unknown settings, lines outside a section),
 * one "FILE:LINE: why: "the line"" a line, each ending in a line feed, at
 * most 1000 lines and then one that counts the rest; "" when none or h is
 * NULL. The message names the first of them and the count. The string is
 * the handle's, valid until the next load on h or tavu_clear_status. */
TAVU_API const char* tavu_status_details(const tavu_handle* h);

/* Back to TAVU_STATUS_NONE and "", the details cleared too. NULL does
 * nothing. */
TAVU_API void tavu_clear_status(tavu_handle* h);


#ifdef __cplusplus
}
#endif

#endif /* TAVU_EXT_H_ */
