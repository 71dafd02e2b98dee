# Prints "file:function bytes" for every function that called the allocator itself, from a
# valgrind xtree memory report (callgrind format).
function named(line, kind,    id, rest) {
  id = line; sub(/^[a-z]+=\(/, "", id); rest = id; sub(/\).*/, "", id)
  sub(/^[0-9]+\) ?/, "", rest)
  if (rest != "") names[kind, id] = rest
  return names[kind, id]
}
/^fl=/ { file = named($0, "fl"); next }
/^fn=/ { fn = named($0, "fn"); next }
/^(cfi|cfl)=/ { named($0, "fl"); next }
/^cfn=/ { named($0, "fn"); next }
/^calls=/ { call = 1; next }
/^[0-9+*-]/ {
  if (call) { call = 0; next }
  if ($4 + 0 > 0) bytes[file ":" fn] += $4
}
END { for (site in bytes) print site, bytes[site] }
