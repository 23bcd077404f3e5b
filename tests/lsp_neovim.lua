-- Neovim's own LSP client against vex lsp, headless: definition, references,
-- document symbols and incoming calls on the sample tree, then an edit and
-- a save, and the answers again. Each answer is written to $OUT as one line;
-- the script that runs it compares them with what they must be.
-- Run: VEX=... TREE=... OUT=... nvim --headless --clean -c 'luafile lsp_neovim.lua'
local vex, tree, out_path = os.getenv('VEX'), os.getenv('TREE'), os.getenv('OUT')
local out = assert(io.open(out_path, 'w'))
-- An upper bound on one answer, not a pause: each wait returns when the
-- answer is there.
local LIMIT = 120000

local function fail(msg)
  out:write('FAIL ' .. msg .. '\n')
  out:close()
  vim.cmd('cquit 1')
end

local function put(label, text)
  out:write(label .. ': ' .. text .. '\n')
end

local function place(uri, range)
  return vim.fn.fnamemodify(vim.uri_to_fname(uri), ':t') .. '@' .. range.start.line .. ':' ..
    range.start.character
end

local id = vim.lsp.start_client({ name = 'vex', cmd = { vex, 'lsp' }, root_dir = tree })
if not id then fail('the client did not start') end
vim.cmd('edit ' .. tree .. '/main.c')
local buf = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(buf, id)
local client = vim.lsp.get_client_by_id(id)
if not vim.wait(LIMIT, function() return client.initialized end, 10) then
  fail('not initialized')
end

local function ask(method, params)
  local r, err = client.request_sync(method, params, LIMIT, buf)
  if not r or r.err then fail(method .. ': ' .. vim.inspect(err or r.err)) end
  return r.result
end

-- The cursor on a line (from 1) and column (bytes from 0), as a user puts it.
local function at(line, col)
  vim.api.nvim_win_set_cursor(0, { line, col })
  return vim.lsp.util.make_position_params()
end

local function places(locs)
  local t = {}
  for _, l in ipairs(locs or {}) do table.insert(t, place(l.uri, l.range)) end
  return table.concat(t, ' ')
end

local function names(syms)
  local t = {}
  for _, s in ipairs(syms or {}) do
    local kids = s.children and #s.children > 0 and ('{' .. names(s.children) .. '}') or ''
    table.insert(t, s.name .. kids)
  end
  return table.concat(t, ' ')
end

local function answers(tag, line)
  put(tag .. ' definition', places(ask('textDocument/definition', at(line, 18))))
  local p = at(line, 18)
  p.context = { includeDeclaration = true }
  put(tag .. ' references', places(ask('textDocument/references', p)))
  put(tag .. ' symbols', names(ask('textDocument/documentSymbol',
    { textDocument = vim.lsp.util.make_text_document_params() })))
  local items = ask('textDocument/prepareCallHierarchy', at(line, 18))
  local calls = ask('callHierarchy/incomingCalls', { item = items[1] })
  local from = {}
  for _, c in ipairs(calls) do table.insert(from, c.from.name .. '@' .. place(c.from.uri, c.fromRanges[1])) end
  put(tag .. ' incoming', table.concat(from, ' '))
end

-- Line 15 of main.c: "\tbuffer_t *b = buffer_new(BUFSIZE);", column 18 in buffer_new.
answers('saved', 15)
-- A function added at the top, then saved: the answers follow the lines.
vim.api.nvim_buf_set_lines(buf, 0, 0, false,
  { 'int fresh(void)', '{', '\treturn buffer_new(1) != 0;', '}' })
answers('edited', 19)
vim.cmd('write')
put('after save', places(vim.tbl_map(function(s) return s.location end,
  ask('workspace/symbol', { query = 'fresh' }))))
answers('saved again', 19)
out:close()
vim.lsp.stop_client(id)
vim.wait(LIMIT, function() return vim.lsp.client_is_stopped(id) end, 10)
vim.cmd('qall!')
