# The checks of check_layers.sh over its records (tab-separated):
#   L <scope> <folder> <rank>    a folder of the layer list of <scope>/README.md ("." the root)
#   O <layout> <folder>          a resources/ layout that <folder>/CMakeLists.txt builds
#   F <file>                     a file of the tree
#   I <file> <line> <header>     a quoted include, or a <header> of a .ui file
# Prints one line per fault, naming file and line.

$1 == "L" { scopes[$2] = 1; count[$2]++; folder[$2, count[$2]] = $3; rank[$2, $3] = $4; next }
$1 == "O" { owners[$2] = owners[$2] " " $3; next }
$1 == "F" { exists[$2] = 1; files[++file_count] = $2; next }
$1 == "I" { inc_file[++inc_count] = $2; inc_line[inc_count] = $3; inc_header[inc_count] = $4; next }

END {
  for (i = 1; i <= file_count; i++) check_placed(files[i])
  for (i = 1; i <= inc_count; i++) {
    file = inc_file[i]
    if (file ~ /^resources\/.*\.ui$/) {
      # A layout in resources/ belongs to each folder that builds it.
      n = split(owners[file], built_by, " ")
      for (j = 1; j <= n; j++) check_include(file, inc_line[i], inc_header[i], built_by[j] "/CMakeLists.txt")
    } else if (file !~ /^resources\//) {
      check_include(file, inc_line[i], inc_header[i], file)
    }
  }
  report_cycles()
}

function apart(path) { return path ~ /^(tests|resources|scripts|plugins)\// }

function in_scope(path, scope) { return scope == "." || index(path, scope "/") == 1 }

function shown(scope, placed) { return scope == "." ? placed : scope "/" placed }

# The longest folder of the scope's list that holds the path, "" when none does.
function place(scope, path, relative, best, k) {
  relative = scope == "." ? path : substr(path, length(scope) + 2)
  best = ""
  for (k = 1; k <= count[scope]; k++)
    if (index(relative, folder[scope, k]) == 1 && length(folder[scope, k]) > length(best)) best = folder[scope, k]
  return best
}

function code(path) { return path ~ /\.(c|cpp|h|ui)$/ }

function directory(path) { return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : "" }

function check_placed(path, scope) {
  if (!code(path)) return
  for (scope in scopes) {
    if (!in_scope(path, scope) || (scope == "." && apart(path))) continue
    if (place(scope, path) == "")
      print (directory(path) == "" ? "." : directory(path)) "/: not placed in the layer list of " \
        (scope == "." ? "" : scope "/") "README.md"
  }
}

# The path with "." and ".." steps taken out.
function normal(path, steps, n, k, out, depth) {
  n = split(path, steps, "/")
  depth = 0
  for (k = 1; k <= n; k++) {
    if (steps[k] == "." || steps[k] == "") continue
    if (steps[k] == ".." && depth > 0) { depth--; continue }
    out[++depth] = steps[k]
  }
  path = ""
  for (k = 1; k <= depth; k++) path = path (k > 1 ? "/" : "") out[k]
  return path
}

# The file an include names, looked for beside the including file and then in each folder above it (a library's
# src/ is an include folder of its own); "" for a header outside the tree, such as a system or a generated one.
function resolve(from, header, dir, candidate) {
  dir = directory(from)
  while (1) {
    candidate = normal(dir == "" ? header : dir "/" header)
    if (candidate in exists) return candidate
    if (dir == "") return ""
    dir = directory(dir)
  }
}

function fault(file, line, header, as, text) {
  if (file ~ /\.ui$/) print file ":" line ": names \"" header "\" for " directory(as) "/, " text
  else print file ":" line ": includes \"" header "\", " text
}

# `as` is where the including file counts: itself, or the folder that builds a resources/ layout.
function check_include(file, line, header, as, target, scope, from, to, ordered) {
  target = resolve(as, header)
  if (target == "") return
  if (as ~ /^plugins\//) {
    if (target !~ /^plugins\//) fault(file, line, header, as, "but plugins reach the program only over D-Bus")
    return
  }
  if (target ~ /^tests\//) {
    if (!(as ~ /^tools\/bench\// && target ~ /^tests\/peers\//)) fault(file, line, header, as, "which is test code")
    return
  }
  for (scope in scopes) {
    if (!in_scope(as, scope) || !in_scope(target, scope)) continue
    from = place(scope, as)
    to = place(scope, target)
    if (from == "") continue
    if (to == "") {
      if (!apart(target)) fault(file, line, header, as, "but no layer list places " directory(target) "/")
    } else {
      if (rank[scope, to] > rank[scope, from])
        fault(file, line, header, as, "but " shown(scope, to) " lies above " shown(scope, from))
      if (to != from) ordered = 1
    }
  }
  # Between two items of one layer list the order above decides; a list may interleave folders of one parent.
  if (!ordered) note_edge(file, line, header, as, target)
}

# Records which subfolder of their nearest common folder the two files lie in, when both lie in one.
function note_edge(file, line, header, as, target, a, b, n, m, k, parent) {
  n = split(as, a, "/")
  m = split(target, b, "/")
  parent = ""
  for (k = 1; k < n && k < m && a[k] == b[k]; k++) parent = parent a[k] "/"
  if (k >= n || k >= m) return
  if (!((parent, a[k], b[k]) in edge)) {
    edge[parent, a[k], b[k]] = 1
    where[parent, a[k], b[k]] = file SUBSEP line SUBSEP header SUBSEP as
    targets[parent, a[k]] = targets[parent, a[k]] SUBSEP b[k]
  }
}

# Whether a path of edges in the parent folder leads from one subfolder to another.
function reaches(parent, start, goal, queue, seen, head, tail, next_ones, n, k, node) {
  head = 1
  tail = 1
  queue[1] = start
  seen[start] = 1
  while (head <= tail) {
    node = queue[head++]
    if (node == goal) return 1
    n = split(targets[parent, node], next_ones, SUBSEP)
    for (k = 1; k <= n; k++)
      if (next_ones[k] != "" && !(next_ones[k] in seen)) { seen[next_ones[k]] = 1; queue[++tail] = next_ones[k] }
  }
  return 0
}

function report_cycles(key, parts, site) {
  for (key in edge) {
    split(key, parts, SUBSEP)
    if (!reaches(parts[1], parts[3], parts[2])) continue
    split(where[key], site, SUBSEP)
    fault(site[1], site[2], site[3], site[4],
          "but " parts[1] parts[2] "/ and " parts[1] parts[3] "/ include each other")
  }
}
