// SPDX-License-Identifier: MIT

package tavu_test

import (
	"fmt"
	"log"

	"tavu"
)

func Example() {
	seg, err := tavu.NewSegmenter(tavu.Options{}) // the default data, UTF-8
	if err != nil {
		log.Fatal(err)
	}
	defer seg.Close()

	words, _ := seg.Cut("我们在北京学习自然语言处理。")
	fmt.Println(words)
	toks, _ := seg.Tokenize("研究生命的起源")
	for _, t := range toks {
		fmt.Printf("%s/%s@%d\n", t.Word, t.Tag, t.Start) // byte offsets
	}
	if err := seg.AddWord("杭研", 10, 12, "nt"); err != nil {
		log.Fatal(err)
	}
	tagged, _ := seg.Tag("杭研在杭州")
	fmt.Println(tagged)
	kw, _ := seg.Extract("北京市政府召开新闻发布会，介绍城市交通建设。", 2)
	fmt.Println(kw[0].Word, kw[1].Word)
	// Output:
	// [我们 在 北京 学习 自然 语言 处理 。]
	// 研究/vn@0
	// 生命/vn@6
	// 的/uj@12
	// 起源/n@15
	// [{杭研 nt} {在 p} {杭州 ns}]
	// 发布会 北京市
}
