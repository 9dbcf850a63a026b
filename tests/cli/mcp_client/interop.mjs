// "qnl mcp" driven by the official Model Context Protocol TypeScript SDK
// client: prompts listed and got with their arguments filled, resources
// listed and read, tools listed and called, errors seen as the SDK sees them.
//
// node interop.mjs QNL WORKDIR
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { ErrorCode, McpError } from "@modelcontextprotocol/sdk/types.js";

const [qnl] = process.argv.slice(2);
assert.ok(qnl, "usage: node interop.mjs QNL");
const dir = mkdtempSync(path.join(tmpdir(), "quenlith-mcp-"));
const library = path.join(dir, "lib.qnldb");

function run(...args) {
  return execFileSync(qnl, ["-l", library, ...args], { encoding: "utf8" });
}
function runJson(...args) {
  return JSON.parse(run(...args));
}
function markdownFile(name, text) {
  const file = path.join(dir, name);
  writeFileSync(file, text);
  return file;
}

try {
  // A folder with a rule linked to it and a prompt inside, written as the
  // editor writes Markdown.
  run("init");
  const work = runJson("mkdir", "0", "Work").id;
  const rule = runJson("new", String(work), "Tone", "--role", "rule", "--raw",
    markdownFile("rule.md", "Answer in {{language}}, briefly.\n")).id;
  const review = runJson("new", String(work), "Code review", "--raw",
    markdownFile("review.md", "Review {{file}} for bugs.\n")).id;
  writeFileSync(path.join(dir, "links.json"), JSON.stringify([{ blockId: rule, enabled: true }]));
  run("bind", "folder", String(work), path.join(dir, "links.json"));

  const transport = new StdioClientTransport({
    command: qnl,
    args: ["-l", library, "mcp", "--allow-write"],
    stderr: "inherit",
  });
  const client = new Client({ name: "quenlith-interop-test", version: "1.0.0" });
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, "quenlith");
  assert.match(client.getInstructions(), /quenlith:\/\/document\/ID/);
  assert.ok(client.getServerCapabilities().prompts);

  // Prompts.
  const { prompts } = await client.listPrompts();
  assert.equal(prompts.length, 1);
  assert.equal(prompts[0].name, "code-review");
  assert.equal(prompts[0].title, "Code review");
  assert.deepEqual(prompts[0].arguments.map((a) => [a.name, a.required]), [["language", true], ["file", true]]);
  const prompt = await client.getPrompt({ name: "code-review", arguments: { language: "German", file: "main.c" } });
  assert.equal(prompt.messages.length, 1);
  assert.equal(prompt.messages[0].role, "user");
  assert.deepEqual(prompt.messages[0].content,
    { type: "text", text: "Answer in German, briefly.\n\n\nReview main.c for bugs.\n" });
  await assert.rejects(client.getPrompt({ name: "code-review", arguments: { language: "German" } }),
    (e) => e instanceof McpError && e.code === ErrorCode.InvalidParams && /Missing required argument: file/.test(e.message));
  await assert.rejects(client.getPrompt({ name: "nope" }),
    (e) => e instanceof McpError && e.code === ErrorCode.InvalidParams && /Unknown prompt: nope/.test(e.message));

  // Resources.
  const { resources } = await client.listResources();
  assert.deepEqual(resources.map((r) => [r.uri, r.name, r.mimeType]), [
    [`quenlith://document/${rule}`, "Tone", "text/markdown"],
    [`quenlith://document/${review}`, "Code review", "text/markdown"],
  ]);
  const read = await client.readResource({ uri: resources[1].uri });
  assert.deepEqual(read.contents,
    [{ uri: resources[1].uri, mimeType: "text/markdown", text: "Review {{file}} for bugs.\n" }]);
  const { resourceTemplates } = await client.listResourceTemplates();
  assert.equal(resourceTemplates[0].uriTemplate, "quenlith://document/{id}");
  await assert.rejects(client.readResource({ uri: "quenlith://document/999" }),
    (e) => e instanceof McpError && e.code === -32002);

  // Tools.
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name),
    ["search", "read_document", "assemble", "list_folders", "create_document", "save_document"]);
  const search = await client.callTool({ name: "search", arguments: { query: "bugs" } });
  assert.equal(search.isError, false);
  assert.deepEqual(search.structuredContent.results,
    [{ id: review, title: "Code review", role: "prompt", tags: [], folderId: work, folderPath: "Work" }]);
  const assembled = await client.callTool({ name: "assemble", arguments: { id: review, arguments: { file: "x.py" } } });
  assert.equal(assembled.content[0].text, "Answer in {{language}}, briefly.\n\n\nReview x.py for bugs.\n");
  const folders = await client.callTool({ name: "list_folders", arguments: {} });
  assert.equal(folders.structuredContent.folders[0].path, "Work");
  const doc = await client.callTool({ name: "read_document", arguments: { id: review } });
  assert.equal(doc.content[0].text, "Review {{file}} for bugs.\n");
  const revision = doc.structuredContent.dbRevision;

  const created = await client.callTool({
    name: "create_document",
    arguments: { title: "Notes", markdown: "Some notes\n", folder: work, role: "context" },
  });
  assert.equal(created.isError, false);
  assert.equal(run("cat", String(created.structuredContent.id)), "Some notes\n");
  const saved = await client.callTool({
    name: "save_document",
    arguments: { id: review, expectedRevision: revision, markdown: "Review {{file}} for bugs and style.\n" },
  });
  assert.deepEqual(saved.structuredContent, { outcome: "saved", dbRevision: revision + 1, error: "" });
  const conflict = await client.callTool({
    name: "save_document",
    arguments: { id: review, expectedRevision: revision, markdown: "Stale\n" },
  });
  assert.equal(conflict.isError, true);
  assert.equal(conflict.content[0].text, "Document changed by another instance or deleted");
  const failed = await client.callTool({ name: "read_document", arguments: { id: 999 } });
  assert.equal(failed.isError, true);
  assert.equal(failed.content[0].text, "Document not found or in Trash");
  await assert.rejects(client.callTool({ name: "read_document", arguments: { id: "one" } }),
    (e) => e instanceof McpError && e.code === ErrorCode.InvalidParams);

  await client.close();
  const sdk = JSON.parse(readFileSync(
    new URL("./node_modules/@modelcontextprotocol/sdk/package.json", import.meta.url), "utf8"));
  console.log(`qnl mcp works with @modelcontextprotocol/sdk ${sdk.version} on node ${process.version}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
