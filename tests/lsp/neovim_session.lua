-- A session in headless Neovim (0.7's built-in client): opens a broken
-- configuration, reads the diagnostics it receives, edits the buffer as a
-- person would type, asks for completion, and jumps to an acl's definition.
-- Everything it sees goes, one line per fact, to the file $LSP_OUT.
local server = os.getenv('TOLM9_CHECKCONF')
local file = os.getenv('LSP_FILE')
local out = {}

local function say(line)
  table.insert(out, line)
end

local function finish()
  vim.fn.writefile(out, os.getenv('LSP_OUT'))
  vim.cmd('qa!')
end

local function diagnostics(buf)
  local lines = {}
  local list = vim.diagnostic.get(buf)
  table.sort(list, function(a, b) return a.lnum < b.lnum end)
  for _, d in ipairs(list) do
    table.insert(lines, string.format('  %d:%d-%d:%d severity %d %s: %s', d.lnum, d.col,
      d.end_lnum, d.end_col, d.severity, d.source or '', d.message))
  end
  return lines
end

vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buf = vim.api.nvim_get_current_buf()
local client = vim.lsp.start_client({
  name = 'tolm9',
  cmd = {server, '--lsp'},
  root_dir = vim.fn.fnamemodify(file, ':p:h'),
  flags = {debounce_text_changes = 10},
})
if not client or not vim.lsp.buf_attach_client(buf, client) then
  say('the server did not start')
  finish()
  return
end

-- 1. The broken file's diagnostics.
local got = vim.wait(30000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
say('opened: ' .. (got and 'diagnostics' or 'none'))
for _, l in ipairs(diagnostics(buf)) do say(l) end

-- 2. Typing the fix clears them; typing a new mistake shows it.
vim.api.nvim_buf_set_lines(buf, 2, 3, false, {'\trecursion yes;'})
got = vim.wait(30000, function() return #vim.diagnostic.get(buf) == 0 end, 20)
say('fixed: ' .. (got and 'no diagnostics' or 'still shown'))
vim.api.nvim_buf_set_lines(buf, -1, -1, false, {'zone "example.com" { type master; };'})
got = vim.wait(30000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
say('typed a zone: ' .. (got and 'diagnostics' or 'none'))
for _, l in ipairs(diagnostics(buf)) do say(l) end

-- 3. Completion inside options offers the clauses of options.
local params = {textDocument = vim.lsp.util.make_text_document_params(),
                position = {line = 3, character = 1}}
local replies = vim.lsp.buf_request_sync(buf, 'textDocument/completion', params, 10000) or {}
local labels = {}
for _, reply in pairs(replies) do
  for _, item in ipairs((reply.result or {}).items or reply.result or {}) do
    labels[item.label] = true
  end
end
for _, l in ipairs({'recursion', 'allow-query', 'directory', 'type', 'file'}) do
  say('completion offers ' .. l .. ': ' .. tostring(labels[l] == true))
end

-- 4. Go to definition jumps to the acl.
vim.api.nvim_win_set_cursor(0, {4, 17}) -- on 'trusted' in allow-query
vim.lsp.buf.definition()
got = vim.wait(10000, function() return vim.api.nvim_win_get_cursor(0)[1] == 1 end, 20)
local pos = vim.api.nvim_win_get_cursor(0)
say(string.format('definition: line %d column %d', pos[1], pos[2]))

vim.lsp.stop_client(client)
finish()
