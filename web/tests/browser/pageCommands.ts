// The backend commands a page sends, read from its own requests to the bridge, for checking what a
// view asked of the backend. Invariant: the status bar's resource polling is left out, so a list of
// what an action sent does not depend on when the poll's timer fired.
import type { Page, Request } from 'playwright-core';

export interface SentCommand {
  command: string;
  args: unknown;
}

/** The commands the page sends from now on, in order, filled in as they go out. */
export function recordCommands(page: Page): SentCommand[] {
  const sent: SentCommand[] = [];
  page.on('request', (request: Request) => {
    const path = new URL(request.url()).pathname;
    if (!path.startsWith('/ipc/')) return;
    const command = decodeURIComponent(path.slice('/ipc/'.length));
    if (command !== 'get_app_resource_usage') sent.push({ command, args: request.postDataJSON() });
  });
  return sent;
}
