#pragma once

#include "platform/interface_text.h"

// Texts of qnl's input reading, and of the protocol server that reach the
// user through a client: error messages, prompt argument descriptions and the
// server's instructions.
namespace quenlith {

QUENLITH_TEXT(SCliInputTooLarge, "%1 is larger than 16 MiB")
QUENLITH_TEXT(SCliInputNotRegular, "%1 is not a regular file")
QUENLITH_TEXT(SCliInputMissing, "%1 does not exist")
QUENLITH_TEXT(SCliInputFailed, "Cannot read %1: %2")
QUENLITH_TEXT(SCliStandardInput, "Standard input")

QUENLITH_TEXT(SMcpParseError, "Parse error: %1")
QUENLITH_TEXT(SMcpTooDeep, "Parse error: the message nests more than %1 levels deep")
QUENLITH_TEXT(SMcpNotAnObject, "Invalid request: a message must be a JSON object")
QUENLITH_TEXT(SMcpEmptyBatch, "Invalid request: the batch is empty")
QUENLITH_TEXT(SMcpBadVersion, "Invalid request: \"jsonrpc\" must be \"2.0\"")
QUENLITH_TEXT(SMcpBadMethod, "Invalid request: \"method\" must be a string")
QUENLITH_TEXT(SMcpBadId, "Invalid request: \"id\" must be a string or a whole number of at most 64 bits")
QUENLITH_TEXT(SMcpNotInitialized, "Invalid request: %1 was sent before initialize")
QUENLITH_TEXT(SMcpAnswerTooLarge, "The answer would be larger than 64 MiB and was not sent")
QUENLITH_TEXT(SMcpTooLong, "Invalid request: the message is longer than 16 MiB")
QUENLITH_TEXT(SMcpBadParams, "\"params\" must be an object")
QUENLITH_TEXT(SMcpMethodNotFound, "Method not found: %1")
QUENLITH_TEXT(SMcpNotAString, "\"%1\" must be a string")
QUENLITH_TEXT(SMcpInvalidCursor, "Invalid cursor")
QUENLITH_TEXT(SMcpUnknownPrompt, "Unknown prompt: %1")
QUENLITH_TEXT(SMcpPromptArguments, "\"arguments\" must be an object whose values are strings")
QUENLITH_TEXT(SMcpMissingArgument, "Missing required argument: %1")
QUENLITH_TEXT(SMcpMissingArguments, "Missing required arguments: %1")
QUENLITH_TEXT(SMcpArgumentDescription, "Value for {{%1}}")
QUENLITH_TEXT(SMcpResourceNotFound, "Resource not found")
QUENLITH_TEXT(SMcpUnknownTool, "Unknown tool: %1")
QUENLITH_TEXT(SMcpToolArguments, "Invalid arguments for %1: %2")
QUENLITH_TEXT(SMcpArgumentsObject, "the arguments must be an object")
QUENLITH_TEXT(SMcpUnknownArgument, "unknown argument \"%1\"")
QUENLITH_TEXT(SMcpArgumentMissing, "missing argument \"%1\"")
QUENLITH_TEXT(SMcpArgumentString, "\"%1\" must be a string")
QUENLITH_TEXT(SMcpArgumentInteger, "\"%1\" must be an integer")
QUENLITH_TEXT(SMcpArgumentBoolean, "\"%1\" must be true or false")
QUENLITH_TEXT(SMcpArgumentObject, "\"%1\" must be an object whose values are strings")
QUENLITH_TEXT(SMcpArgumentChoice, "\"%1\" must be one of %2")
QUENLITH_TEXT(SMcpRefusedLine, "refused a message longer than 16 MiB")
QUENLITH_TEXT(SMcpRequestFailed, "%1 failed: %2")
QUENLITH_TEXT(SMcpInstructions,
              "Quenlith is a library of Markdown texts for language models: prompts, rules, skills and project "
              "context. Its prompts are the library's prompt documents, assembled with the rules, skills and "
              "context linked to them; their {{name}} placeholders are the prompt arguments. Every document is a "
              "resource quenlith://document/ID holding its Markdown. The tools search the library, read a "
              "document, assemble a prompt and list the folders.")
QUENLITH_TEXT(SMcpWriteInstructions,
              " With writing allowed, create_document adds a document and save_document replaces a document's "
              "Markdown when its revision is still the dbRevision that read_document reported.")

}  // namespace quenlith
