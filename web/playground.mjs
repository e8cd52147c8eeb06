// SPDX-License-Identifier: MIT
// The playground: segments the text as it is typed, with the switches,
// the index-mode words and the keywords.
import { createSegmenter } from './tavu.mjs';

// Attribute -> colour class: the attribute's family.
const WEB = new Set(['ur', 'em', 'at', 'ht', 'ip', 'tm', 've', 'al', 'lw', 'ej']);
export function kindOf(tag) {
  if (tag === 'nw' || tag === 'mq') return 'new';
  if (WEB.has(tag)) return 'web';
  if (tag === 'nr' || tag === 'ns' || tag === 'nt' || tag === 'nz') return 'name';
  if (tag === 'm' || tag === 'nb' || tag === 'q') return 'num';
  if (tag === 'un' || tag === 'w' || tag === 'x' || tag === 'pu') return 'punct';
  if (tag[0] === 'n') return 'noun';
  if (tag[0] === 'v') return 'verb';
  if (tag[0] === 'a' || tag[0] === 'd') return 'adj';
  return 'func';
}
const LEGEND = [['noun', 'nouns'], ['verb', 'verbs'], ['adj', 'adjectives, adverbs'], ['name', 'names, places'],
  ['num', 'numbers'], ['web', 'web text'], ['new', 'new words'], ['func', 'function words'], ['punct', 'punctuation, unknown']];

const $ = (id) => document.getElementById(id);

function tokenElement(t, sub) {
  const el = document.createElement('span');
  el.className = `tok ${kindOf(t.tag)}${sub ? ' sub' : ''}`;
  el.title = `${t.tag}  weight ${t.weight.toFixed(2)}  [${t.start}, ${t.end})`;
  el.dataset.tag = t.tag;
  el.append(t.word === '\n' ? '⏎' : t.word);
  const small = document.createElement('small');
  small.textContent = t.tag;
  el.append(small);
  return el;
}

async function main() {
  let seg;
  try {
    seg = await createSegmenter();
  } catch (e) {
    $('status').textContent = `cannot load: ${e.message}`;
    document.body.dataset.state = 'failed';
    throw e;
  }
  for (const [cls, label] of LEGEND) {
    const s = document.createElement('span');
    s.className = cls;
    s.textContent = label;
    $('legend').append(s);
  }
  const update = () => {
    const text = $('input').value;
    const opts = { web: $('web').checked, newWords: $('newWords').checked };
    const t0 = performance.now();
    const toks = seg.tokenize(text, opts);
    const index = seg.tokenize(text, { ...opts, index: true });
    const keywords = seg.extract(text, 10);
    $('tokens').replaceChildren(...toks.map((t) => tokenElement(t, false)));
    // In index mode each word of the segmentation is followed by the
    // dictionary words inside it, drawn lighter.
    let j = 0;
    $('index').replaceChildren(...index.map((t) => {
      const w = toks[j];
      const own = w !== undefined && w.start === t.start && w.end === t.end;
      if (own) ++j;
      return tokenElement(t, !own);
    }));
    $('keywords').replaceChildren(...keywords.map((k) => {
      const li = document.createElement('li');
      li.textContent = `${k.keyword}  ${k.weight.toFixed(2)}  ×${k.count}  ${k.tag}`;
      return li;
    }));
    $('status').textContent = `ready in ${Math.round(readyMs)} ms · ${toks.length} tokens in ${(performance.now() - t0).toFixed(1)} ms`;
  };
  // From the start of the navigation: fetching the page, the module, the
  // WebAssembly code and the dictionary, and loading them.
  const readyMs = performance.now();
  window.tavuReadyMs = readyMs;
  window.tavuSegmenter = seg;
  $('input').addEventListener('input', update);
  $('web').addEventListener('change', update);
  $('newWords').addEventListener('change', update);
  update();
  document.body.dataset.state = 'ready';
}

main();
