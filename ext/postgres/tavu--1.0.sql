-- SPDX-License-Identifier: MIT
-- tavu: a text-search parser, a dictionary template and a configuration
-- over libtavu.
\echo Use "CREATE EXTENSION tavu" to load this file. \quit

CREATE FUNCTION tavu_prs_start(internal, int4) RETURNS internal
  AS 'MODULE_PATHNAME' LANGUAGE C STRICT;
CREATE FUNCTION tavu_prs_nexttoken(internal, internal, internal)
  RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C STRICT;
CREATE FUNCTION tavu_prs_end(internal) RETURNS void
  AS 'MODULE_PATHNAME' LANGUAGE C STRICT;
CREATE FUNCTION tavu_prs_lextype(internal) RETURNS internal
  AS 'MODULE_PATHNAME' LANGUAGE C STRICT;
CREATE FUNCTION tavu_prs_headline(internal, internal, tsquery)
  RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C STRICT;

CREATE TEXT SEARCH PARSER tavu (
  START = tavu_prs_start,
  GETTOKEN = tavu_prs_nexttoken,
  END = tavu_prs_end,
  LEXTYPES = tavu_prs_lextype,
  HEADLINE = tavu_prs_headline
);

CREATE FUNCTION tavu_dict_init(internal) RETURNS internal
  AS 'MODULE_PATHNAME' LANGUAGE C STRICT;
CREATE FUNCTION tavu_dict_lexize(internal, internal, internal, internal)
  RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C STRICT;

CREATE TEXT SEARCH TEMPLATE tavu (
  INIT = tavu_dict_init,
  LEXIZE = tavu_dict_lexize
);

-- Each token, and in index mode (tavu.mode) the words inside it, with the
-- stop words of tsearch_data/tavu.stop left out.
CREATE TEXT SEARCH DICTIONARY tavu_words (
  TEMPLATE = tavu,
  STOPWORDS = tavu
);

-- Words of every kind go through tavu_words; punctuation, runs of one mark
-- and blanks are not mapped, so they are dropped.
CREATE TEXT SEARCH CONFIGURATION tavu (PARSER = tavu);
ALTER TEXT SEARCH CONFIGURATION tavu ADD MAPPING FOR
  word, noun, verb, adj, name, place, org, latin, number, time, pronoun,
  adverb, function, unknown, url, email, mention, tag, address, version,
  alnum, longword, emoji
  WITH tavu_words;

-- Opens this session's dictionaries, rules and word files again (a session
-- also does so by itself at its next text when one of the files changed).
CREATE FUNCTION tavu_reload() RETURNS void
  AS 'MODULE_PATHNAME', 'tavu_pg_reload' LANGUAGE C STRICT;
