// SPDX-License-Identifier: MIT
// Compiled (not run) by types.test.js with tsc --strict: the declarations
// of index.d.ts take what the README shows and refuse what they must.
import * as tavu from '..';
import { Segmenter, Token, Keyword, TaggedWord } from '..';

const words: string[] = tavu.cut('我们在北京学习', { index: true, newWords: false });
const search: string[] = tavu.cutForSearch('上海市浦东新区', true);
const toks: Token[] = tavu.tokenize(new Uint8Array([0xe7, 0xa0, 0x94]));
const first: number = toks[0].start + toks[0].end + toks[0].weight;
const tagged: TaggedWord[] = tavu.tag('研究生命的起源');
const kw: Keyword[] = tavu.extract('北京市政府召开新闻发布会', 3, ['n', 'ns']);
const seg = new Segmenter({ dict: ['a.xdb', 'b.txt'], rules: false, charset: 'gbk', web: true, newWords: true, inMemory: false });
seg.addWord('杭研', { tag: 'nt' });
seg.addWord('小红书', 500, 'nz');
seg.delWord(new Uint8Array([0x78]));
seg.loadDict(new Uint8Array(0));
const entry: { tf: number; idf: number; tag: string } | null = seg.findWord('杭研');
const later: Promise<string[]> = seg.fork().cutAsync('研究');
const laterTokens: Promise<Token[]> = seg.tokenizeAsync('研究', { mode: 'search' });
const laterKw: Promise<Keyword[]> = seg.extractAsync('研究', 2, 'n,v');
const n: number = seg.ruleCount;
seg.close();
Segmenter.withDict(new Uint8Array(0), { rules: false }).close();

// @ts-expect-error an unknown option
new Segmenter({ dictionary: 'a.xdb' });
// @ts-expect-error not a charset
new Segmenter({ charset: 'latin1' });
// @ts-expect-error a number is no text
tavu.cut(42);
// @ts-expect-error mode is 'default' or 'search'
seg.cut('x', { mode: 'full' });

export { words, search, first, tagged, kw, entry, later, laterTokens, laterKw, n };
