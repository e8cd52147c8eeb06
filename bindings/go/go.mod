module tavu

go 1.19
