-- Headless Neovim set up with nothing but a documented init.lua: a file
-- named morva.conf attaches on its own, any other after :Tolm9 (where the
-- init.lua defines it); each shows its diagnostics. What it sees goes to the
-- file $LSP_OUT.
local out = {}
local function show(label, buf)
  local got = vim.wait(30000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
  table.insert(out, label .. ': ' .. (got and 'diagnostics' or 'none'))
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(out, string.format('  %d:%d %s', d.lnum, d.col, d.message))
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
