// The main area while tabs are open: the tab bar over the open tabs' views. The first screen shows
// no tab, so this is the one way into their code, which comes in a chunk of its own.
import { TabBar } from './TabBar';
import { TabContent } from './TabContent';

export function TabArea() {
  return (
    <>
      <TabBar />
      <TabContent />
    </>
  );
}
