'''Fake org.kde.StatusNotifierWatcher (+ host) for python3-dbusmock.

Qt 6 on Linux creates a D-Bus (StatusNotifierItem) tray icon when the session bus has the name
org.kde.StatusNotifierWatcher AND its property IsStatusNotifierHostRegistered is true (read
through introspection, which dbusmock provides for properties added with AddProperties).

run:  /usr/bin/python3 -m dbusmock --session -t tests/gui/desktop/sni_watcher.py
Mock-interface helper for tests:  ActivateItem(service, x, y)  -> calls the item's Activate
without waiting for the reply (a blocking call back into a test that is itself waiting on the
mock would deadlock).
'''
import dbus
from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {
        'IsStatusNotifierHostRegistered': dbus.Boolean(True),
        'ProtocolVersion': dbus.Int32(0),
        'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
    })
    mock.AddMethods(MAIN_IFACE, [
        ('RegisterStatusNotifierHost', 's', '', ''),
        ('RegisterStatusNotifierItem', 's', '', '''
items = self.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
items.append(args[0])
self.Set("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems", dbus.Array(items, signature="s"))
self.EmitSignal("org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered", "s", [args[0]])
'''),
    ])


@dbus.service.method(MOCK_IFACE, in_signature='sii', out_signature='')
def ActivateItem(self, service, x, y):
    # service may be "busname" or "busname/path"; Qt registers "org.kde.StatusNotifierItem-PID-N"
    name, _, path = service.partition('/')
    obj = self.connection.get_object(name, '/' + path if path else '/StatusNotifierItem',
                                     introspect=False)
    obj.Activate(x, y, dbus_interface='org.kde.StatusNotifierItem', ignore_reply=True)
