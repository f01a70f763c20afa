-- Headless Neovim set up with nothing but a documented init.lua: a file
-- named morva.conf attaches on its own, any other after :Tolm9 (where the
-- init.lua defines it); each shows its diagnostics, in the order of their
-- places. What it sees goes to the file $LSP_OUT.
local out = {}
local function show(label, buf)
  local got = vim.wait(30000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
  table.insert(out, label .. ': ' .. (got and 'diagnostics' or 'none'))
  local list = vim.diagnostic.get(buf)
  table.sort(list, function(a, b) return a.lnum < b.lnum or (a.lnum == b.lnum and a.col < b.col) end)
  for _, d in ipairs(list) do
    table.insert(out, string.format('  %d:%d severity %d %s', d.lnum, d.col, d.severity, d.message))
  end
end

vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('LSP_FILE')))
show('morva.conf', vim.api.nvim_get_current_buf())
vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('LSP_OTHER')))
local other = vim.api.nvim_get_current_buf()
vim.wait(300)
table.insert(out, 'before :Tolm9: ' .. #vim.diagnostic.get(other) .. ' diagnostics')
if vim.fn.exists(':Tolm9') == 2 then
  vim.cmd('Tolm9')
  show('after :Tolm9', other)
else
  table.insert(out, 'no :Tolm9')
end
vim.fn.writefile(out, os.getenv('LSP_OUT'))
vim.cmd('qa!')
