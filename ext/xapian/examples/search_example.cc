// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <iostream>
#include <string>

#include <xapian.h>

#include "tavu_xapian.h"

// Indexes three short Chinese texts into a Xapian database, then cuts each query with the same
// segmenter and prints the stored texts it finds.
int main() {
  const char* env = std::getenv("TAVU_DATA");
  std::string data = env != nullptr ? env : "/usr/local/share/tavu";
  tavu::segmenter seg("utf8");
  seg.add_dict(data + "/dict-utf8.xdb", tavu::dict_in_memory);
  seg.set_rules(data + "/rules-utf8.ini");

  // Overwriting starts from an empty database, so a second run does not add the texts twice.
  Xapian::WritableDatabase db("docs.db", Xapian::DB_CREATE_OR_OVERWRITE);
  for (const char* text : {"我在上海市浦东新区工作。", "研究生命的起源",
                           "浦东新区的工作"}) {
    Xapian::Document doc;
    // Kept only for printing the hits; searches match the terms index_text adds.
    doc.set_data(text);
    tavu::xapian::index_text(seg, doc, text);  // index mode: sub-words too
    db.add_document(doc);
  }
  db.commit();

  Xapian::Enquire enquire(db);
  // The inner quotes make parse_query build a phrase, not terms joined with AND.
  for (const char* q : {"浦东", "生命", "\"新区 工作\""}) {
    enquire.set_query(tavu::xapian::parse_query(seg, q));
    Xapian::MSet hits = enquire.get_mset(0, 10);
    for (auto i = hits.begin(); i != hits.end(); ++i)
      std::cout << q << " -> " << i.get_document().get_data() << '\n';
  }
}
